// For a build without a Brotli decoder (the Windows cross-build): its files
// are embedded as they are, so nothing compressed ever reaches this.
#include "config/brotli.h"

namespace dorv {

std::optional<std::string> brotli_decompress(std::span<const unsigned char> /*compressed*/,
                                             std::size_t /*size*/) {
  return std::nullopt;
}

}  // namespace dorv
