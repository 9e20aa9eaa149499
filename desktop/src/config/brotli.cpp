/*
 * Decodes a whole Brotli buffer in one call, into a string sized beforehand.
 */
#include "config/brotli.h"

#include <brotli/decode.h>

#include <cstdint>

namespace dorv {

std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed, std::size_t size) {
  std::string text(size, '\0');
  std::size_t decoded = text.size();
  const auto result = BrotliDecoderDecompress(compressed.size(), compressed.data(), &decoded,
                                              reinterpret_cast<std::uint8_t*>(text.data()));
  // A shorter result also succeeds but lowers `decoded`: 8 bytes where `size` is 10 would leave
  // two trailing zeros.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != text.size()) return std::nullopt;
  return text;
}

}  // namespace dorv
