#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace dorv {

// Two lowercase hexadecimal digits per byte, high nibble first.
std::string lowercase_hex(std::span<const std::byte> bytes);

// `byte_count` random bytes as lowercase hexadecimal, high nibble first.
std::string random_hex_secret(std::size_t byte_count);

}  // namespace dorv
