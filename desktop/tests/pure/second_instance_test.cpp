// The message a second instance hands to the running instance: the same format
// on both editions, whatever carries it.
#include "platform/second_instance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dorv::platform {
namespace {

// Builds message bodies by hand, apart from the encoder, so that encode and decode_body are each
// checked against known bytes. A body is the argument count, the arguments, the folder and the
// token, each text after its 32-bit length; a header in front carries the body's size.
std::string little_endian(std::uint32_t number) {
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((number >> shift) & 0xff);
  return bytes;
}

// The length counts bytes, not characters: "ç ✓" is 2 + 1 + 3 = 6.
std::string text(const std::string& value) {
  return little_endian(static_cast<std::uint32_t>(value.size())) + value;
}

TEST(SecondInstanceMessage, RoundTripsEveryFieldAsBytes) {
  const SecondInstance start{
      .arguments = {"/usr/bin/dorv-desktop", "", std::string("a\0b", 3), "ç ✓"},
      .working_folder = "C:\\Users\\ana",
      .activation_token = "id_TIME42",
  };
  const auto message = second_instance::encode(start);
  ASSERT_TRUE(message.ok()) << error_text(message);
  const std::string body = message->substr(second_instance::header_bytes);
  const std::string expected_body = little_endian(4) + text("/usr/bin/dorv-desktop") + text("") +
                                    text(std::string("a\0b", 3)) + text("ç ✓") + text("C:\\Users\\ana") +
                                    text("id_TIME42");
  EXPECT_EQ(body, expected_body);
  EXPECT_EQ(second_instance::body_size(std::span<const char, 4>(message->data(), 4)), body.size());

  const auto decoded = second_instance::decode_body(body);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->arguments, start.arguments);
  EXPECT_EQ(decoded->working_folder, start.working_folder);
  EXPECT_EQ(decoded->activation_token, start.activation_token);
}

TEST(SecondInstanceMessage, RefusesWhatNoSecondInstanceCouldHaveSent) {
  const std::string fine = little_endian(1) + text("x") + text("/") + text("");
  // The unbroken body must decode first, or the refusals below would prove nothing about the
  // changes made to it.
  ASSERT_TRUE(second_instance::decode_body(fine));
  // The good body has 4 + 5 + 5 + 4 = 18 bytes. Cutting one off leaves the token's length with
  // three bytes of four.
  const std::vector<std::string> broken = {
      "",
      fine.substr(0, fine.size() - 1),  // cut short
      fine + "!",  // something after the token
      little_endian(0xFFFFFFFF) + text("/") + text(""),  // more arguments than bytes
      little_endian(1) + little_endian(1000) + "x" + text("/") + text(""),  // a length beyond the end
  };
  // The sizes 0, 17, 19, 13 and 18 all differ, so the printed size tells which body failed.
  for (const auto& body : broken) EXPECT_FALSE(second_instance::decode_body(body)) << body.size();

  // The four size bytes alone are enough to refuse the message; no body is needed.
  const std::string too_big = little_endian(second_instance::max_body_bytes + 1);
  EXPECT_FALSE(second_instance::body_size(std::span<const char, 4>(too_big.data(), 4)));
  SecondInstance huge;
  // The argument alone fills the limit, and the count and three lengths add 16 bytes, so the body
  // is too big.
  huge.arguments = {std::string(second_instance::max_body_bytes, 'x')};
  EXPECT_FALSE(second_instance::encode(huge).ok());
}

}  // namespace
}  // namespace dorv::platform
