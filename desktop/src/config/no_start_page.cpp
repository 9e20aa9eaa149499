// For a build that has no decoder for the embedded files (the Windows
// cross-build, until its web view serves the start page): the shell's own
// origin then serves nothing.
#include "config/start_page.h"

namespace dorv {

std::optional<platform::OwnPage> serve_embedded(const AppContext& /*context*/, std::string_view /*path*/,
                                                std::string_view /*nonce*/) {
  return std::nullopt;
}

}  // namespace dorv
