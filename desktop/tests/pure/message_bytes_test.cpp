// The bytes of our own messages: what the writer puts down, the reader takes
// back, and a reader given too few bytes, or a length or count that more
// bytes than arrived would need, gives nothing.
#include "common/message_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dorv {
namespace {

using namespace std::string_literals;

// Writes numbers and texts, compares the exact bytes, reads them back, and then gives the reader
// input that ends too soon. The bytes carry no type marks, so reads must follow the order of the
// writes.
TEST(MessageBytes, NumbersAreLittleEndianAndTextsCarryTheirLength) {
  MessageWriter writer;
  writer.number(std::uint32_t{0x01020304}).number(std::int64_t{-2}).text("ab").texts({"", "\0x"s});
  // The low byte comes first, and -2 is fe followed by seven ff. The list is its count 2, then
  // length 0 for the empty text, then length 2 for a zero byte and "x".
  EXPECT_EQ(writer.bytes(), "\x04\x03\x02\x01"s + "\xfe\xff\xff\xff\xff\xff\xff\xff"s + "\x02\0\0\0ab"s +
                                "\x02\0\0\0"s + "\0\0\0\0"s + "\x02\0\0\0\0x"s);

  MessageReader reader(writer.bytes());
  EXPECT_EQ(reader.number32(), 0x01020304u);
  EXPECT_EQ(reader.number64(), -2);
  EXPECT_EQ(reader.text(), "ab");
  EXPECT_EQ(reader.texts(), (std::vector<std::string>{"", "\0x"s}));
  EXPECT_TRUE(reader.at_end());
  EXPECT_FALSE(reader.number32());
}

TEST(MessageBytes, ReadsBeyondWhatArrivedGiveNothing) {
  enum class Read { number32, number64, text, texts };
  struct Case {
    const char* name;
    std::string bytes;
    Read read;
  };
  // The s suffix keeps zero bytes that would otherwise end the string. In the fourth case the
  // length says 5 and four bytes follow; in the sixth the count says 2, but the four bytes left
  // hold only one empty text.
  const std::vector<Case> cases = {
      {"no bytes", "", Read::number32},
      {"three bytes of four", "\1\2\3", Read::number32},
      {"seven bytes of eight", "\1\2\3\4\5\6\7", Read::number64},
      {"a length without its text", "\x05\0\0\0abcd"s, Read::text},
      {"a length of four gigabytes",
       "\xff\xff\xff\xff"
       "abc",
       Read::text},
      {"a count beyond the bytes left", "\x02\0\0\0\0\0\0\0"s, Read::texts},
      {"a count of four billion", "\xff\xff\xff\xff\0\0\0\0"s, Read::texts},
      {"a text of the list cut short", "\x01\0\0\0\x03\0\0\0ab"s, Read::texts},
  };
  for (const auto& c : cases) {
    MessageReader reader(c.bytes);
    switch (c.read) {
      case Read::number32:
        EXPECT_FALSE(reader.number32()) << c.name;
        break;
      case Read::number64:
        EXPECT_FALSE(reader.number64()) << c.name;
        break;
      case Read::text:
        EXPECT_FALSE(reader.text()) << c.name;
        break;
      case Read::texts:
        EXPECT_FALSE(reader.texts()) << c.name;
        break;
    }
  }
}

}  // namespace
}  // namespace dorv
