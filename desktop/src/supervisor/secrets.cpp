/*
 * Turns random bytes into lowercase hexadecimal text of fixed length: 16 bytes give 32 characters,
 * and a count of zero gives an empty string.
 */
#include "supervisor/secrets.h"

#include <vector>

#include "platform/random.h"

namespace dorv {

std::string lowercase_hex(std::span<const std::byte> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (const std::byte byte : bytes) {
    const auto value = std::to_integer<unsigned>(byte);
    // 0x3c splits into 3 and 12, giving "3c".
    text += digits[value >> 4];
    text += digits[value & 0x0F];
  }
  return text;
}

std::string random_hex_secret(std::size_t byte_count) {
  std::vector<std::byte> bytes(byte_count);
  platform::fill_random(bytes);
  return lowercase_hex(bytes);
}

}  // namespace dorv
