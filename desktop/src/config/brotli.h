// Decoding what the build compressed into the program with Brotli, where the
// build has a decoder (a build without one embeds its files as they are).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace dorv {

// The `size` bytes `compressed` decodes to; nothing when it does not.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed, std::size_t size);

}  // namespace dorv
