// Text helpers for the few answers read from the local server: they are
// searched as plain text, never parsed as JSON.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `text` (UTF-8) without any character of the Unicode White_Space set,
// wherever it stands. Invalid sequences are kept as they are.
std::string remove_unicode_whitespace(std::string_view text);

// The runs of `text` between Unicode White_Space characters.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

// `bytes` as well-formed UTF-8: each maximal invalid subsequence (the
// longest start of a sequence that could still have become valid, or one
// byte) becomes U+FFFD, as text decoders commonly do.
std::string replace_invalid_utf8(std::string_view bytes);

// `text` (well-formed UTF-8) without the Unicode White_Space characters at
// its start and at its end.
std::string_view trim_unicode_whitespace(std::string_view text);

// The decimal number made of the longest run of ASCII digits that follows
// the first occurrence of `"key":` in `compacted`, when that run is not
// empty and its value is at most `max_value`.
std::optional<std::uint64_t> number_after_key(std::string_view compacted, std::string_view key,
                                              std::uint64_t max_value);

// Paths and UTF-8 text: the program's texts are UTF-8 everywhere, while a
// path's narrow form follows the system's code page on some platforms.
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_of(const std::filesystem::path& path);

}  // namespace dorv
