// Text helpers for the few answers read from the local server: they are
// searched as plain text, never parsed as JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dorv {

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `text` (UTF-8) without any character of the Unicode White_Space set,
// wherever it stands. Invalid sequences are kept as they are.
std::string remove_unicode_whitespace(std::string_view text);

// The decimal number made of the longest run of ASCII digits that follows
// the first occurrence of `"key":` in `compacted`, when that run is not
// empty and its value is at most `max_value`.
std::optional<std::uint64_t> number_after_key(std::string_view compacted, std::string_view key,
                                              std::uint64_t max_value);

}  // namespace dorv
