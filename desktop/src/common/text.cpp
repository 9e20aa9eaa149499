#include "common/text.h"

namespace dorv {
namespace {

// Decodes one UTF-8 sequence at the start of `bytes`; gives its code point and
// length, or nothing when the sequence is malformed.
struct Decoded {
  char32_t code_point;
  std::size_t length;
};

std::optional<Decoded> decode_one(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t code_point = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (bytes.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  if (code_point < minimum || code_point > 0x10FFFF) return std::nullopt;
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return std::nullopt;
  return Decoded{code_point, length};
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto decoded = decode_one(bytes);
    if (!decoded) return false;
    bytes.remove_prefix(decoded->length);
  }
  return true;
}

std::string remove_unicode_whitespace(std::string_view text) {
  std::string compacted;
  compacted.reserve(text.size());
  while (!text.empty()) {
    const auto decoded = decode_one(text);
    const std::size_t length = decoded ? decoded->length : 1;
    if (!decoded || !is_unicode_whitespace(decoded->code_point)) {
      compacted.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return compacted;
}

std::optional<std::uint64_t> number_after_key(std::string_view compacted, std::string_view key,
                                              std::uint64_t max_value) {
  const std::string pattern = "\"" + std::string(key) + "\":";
  const auto at = compacted.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = compacted.substr(at + pattern.size());
  std::size_t digits = 0;
  std::uint64_t value = 0;
  bool too_large = false;
  for (; digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9'; ++digits) {
    value = value * 10 + static_cast<std::uint64_t>(rest[digits] - '0');
    if (value > max_value) too_large = true, value = max_value + 1;  // keep consuming the run
  }
  if (digits == 0 || too_large) return std::nullopt;
  return value;
}

}  // namespace dorv
