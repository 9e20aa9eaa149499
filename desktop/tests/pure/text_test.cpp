// The text helpers the shell reads the server's answers and the migration
// script's words with.
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorv {
namespace {

// Checks the text helpers on raw bytes: UTF-8 repair, Unicode white space, and the number after a
// key. Many inputs are invalid or invisible when printed, so failure messages show them through
// hex().
std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  // A signed char of 0xE2 would be negative and index before the table; unsigned, it gives 'e' and
  // '2'.
  for (const unsigned char byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
    out += ' ';
  }
  return out;
}

// U+FFFD in UTF-8.
const std::string replacement = "\xEF\xBF\xBD";

TEST(Utf8Repair, EachMaximalInvalidSubsequenceBecomesOneReplacementCharacter) {
  struct Case {
    std::string bytes;
    std::string expected;
  };
  const std::string r = replacement;
  // E2 82 could begin a valid character, so the pair becomes one replacement. E0 80 could not, as
  // E0 needs A0 to BF next, so each byte gets its own. The literals are split because "\x82b"
  // would be read as one escape.
  const Case cases[] = {
      {"plain ç ✓ \xF0\x9F\x98\x80", "plain ç ✓ \xF0\x9F\x98\x80"},
      {"", ""},
      {"\x80", r},
      {"a\xE2\x82", "a" + r},  // cut short: one replacement
      {"\xE2\x82"
       "b",
       r + "b"},
      {"\xC0\xAF", r + r},  // overlong lead never starts a sequence
      {"\xE0\x80\xAF", r + r + r},  // overlong after E0
      {"\xED\xA0\x80", r + r + r},  // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF0\x9F\x98"
       "x",
       r + "x"},
      {"\xFE\xFF", r + r},
  };
  for (const auto& each : cases) {
    const auto repaired = replace_invalid_utf8(each.bytes);
    EXPECT_EQ(repaired, each.expected) << hex(each.bytes);
    EXPECT_TRUE(is_valid_utf8(repaired)) << hex(each.bytes);
    // A text is valid exactly when the repair leaves it unchanged.
    EXPECT_EQ(is_valid_utf8(each.bytes), each.bytes == each.expected) << hex(each.bytes);
  }
}

// Spaces beyond ASCII count as white space: a no-break space, an ideographic
// space, a line separator; a zero-width space (not White_Space) does not.
TEST(UnicodeWhitespace, TrimRemoveAndSplitAgree) {
  struct Case {
    std::string text;
    std::string trimmed;
    std::string removed;
    std::vector<std::string> runs;
  };
  // The line separator and the zero-width space share the bytes E2 80, so only the third byte
  // tells them apart.
  const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80", line = "\xE2\x80\xA8",
                    zwsp = "\xE2\x80\x8B";
  const Case cases[] = {
      {"", "", "", {}},
      {" \t\r\n", "", "", {}},
      {"abc", "abc", "abc", {"abc"}},
      {"  a b  ", "a b", "ab", {"a", "b"}},
      {nbsp + "ç" + ideographic + "ã" + line, "ç" + ideographic + "ã", "çã", {"ç", "ã"}},
      {zwsp + "a" + zwsp, zwsp + "a" + zwsp, zwsp + "a" + zwsp, {zwsp + "a" + zwsp}},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(trim_unicode_whitespace(each.text), each.trimmed) << hex(each.text);
    EXPECT_EQ(remove_unicode_whitespace(each.text), each.removed) << hex(each.text);
    std::vector<std::string> runs;
    for (const auto run : split_unicode_whitespace(each.text)) runs.emplace_back(run);
    EXPECT_EQ(runs, each.runs) << hex(each.text);
  }
}

TEST(NumberAfterKey, TakesTheDigitsAfterTheFirstKeyWithinItsLimit) {
  struct Case {
    std::string compacted;
    std::optional<std::uint64_t> expected;
  };
  // The limit 100 is itself allowed; 101 gives nothing and is not lowered to 100. The first key
  // wins, so 0 is returned and not 9, and a zero found is distinct from no number.
  const Case cases[] = {
      {R"({"ativos":3})", 3},
      {R"({"ativos":0,"ativos":9})", 0},
      {R"({"ativos":42x})", 42},
      {R"({"ativos":})", std::nullopt},
      {R"({"ativos":-1})", std::nullopt},
      {R"({"outros":1})", std::nullopt},
      {R"({"ativos":101})", std::nullopt},
      {R"({"ativos":100})", 100},
      {R"({"ativos":99999999999999999999999})", std::nullopt},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(number_after_key(each.compacted, "ativos", 100), each.expected) << each.compacted;
  }
}

}  // namespace
}  // namespace dorv
