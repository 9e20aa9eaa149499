#include "common/text.h"

#include <algorithm>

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
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The allowed range of the byte after `lead` in a well-formed sequence; the
// later ones are all 0x80..0xBF. Narrower after E0, ED, F0 and F4, which
// rules out overlongs, surrogates and code points above U+10FFFF.
struct ByteRange {
  unsigned char low;
  unsigned char high;
};

ByteRange second_byte_range(unsigned char lead) {
  if (lead == 0xE0) return {0xA0, 0xBF};
  if (lead == 0xED) return {0x80, 0x9F};
  if (lead == 0xF0) return {0x90, 0xBF};
  if (lead == 0xF4) return {0x80, 0x8F};
  return {0x80, 0xBF};
}

std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;  // ASCII, or a byte that never starts a sequence
}

// The length of the maximal invalid subsequence at the start of `bytes`,
// which does not begin with a well-formed sequence.
std::size_t invalid_prefix_length(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t wanted = sequence_length(lead);
  ByteRange range = second_byte_range(lead);
  std::size_t length = 1;
  while (length < wanted && length < bytes.size()) {
    const auto next = static_cast<unsigned char>(bytes[length]);
    if (next < range.low || next > range.high) break;
    range = {0x80, 0xBF};
    ++length;
  }
  return length;
}

// Calls `on_character(offset, length, is_whitespace)` for each character;
// an invalid byte counts as a character that is not white space.
template <class OnCharacter>
void for_each_character(std::string_view text, OnCharacter&& on_character) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    const auto decoded = decode_one(text.substr(offset));
    const std::size_t length = decoded ? decoded->length : 1;
    on_character(offset, length, decoded && is_unicode_whitespace(decoded->code_point));
    offset += length;
  }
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
  for_each_character(text, [&](std::size_t offset, std::size_t length, bool whitespace) {
    if (!whitespace) compacted.append(text.substr(offset, length));
  });
  return compacted;
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for_each_character(text, [&](std::size_t offset, std::size_t, bool whitespace) {
    if (whitespace && start != std::string_view::npos) {
      words.push_back(text.substr(start, offset - start));
      start = std::string_view::npos;
    } else if (!whitespace && start == std::string_view::npos) {
      start = offset;
    }
  });
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto decoded = decode_one(bytes);
    const std::size_t length = decoded ? decoded->length : invalid_prefix_length(bytes);
    if (decoded) {
      text.append(bytes.substr(0, length));
    } else {
      text.append("\xEF\xBF\xBD");
    }
    bytes.remove_prefix(length);
  }
  return text;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t start = text.size();
  std::size_t end = 0;
  for_each_character(text, [&](std::size_t offset, std::size_t length, bool whitespace) {
    if (whitespace) return;
    start = std::min(start, offset);
    end = offset + length;
  });
  return start < end ? text.substr(start, end - start) : std::string_view();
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

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace dorv
