/*
 * Checks the length and alphabet of random hex secrets, and the exact text a fixed byte sequence
 * encodes to.
 */
#include "supervisor/secrets.h"

#include <gtest/gtest.h>

namespace dorv {
namespace {

TEST(RandomHexSecret, LowercaseHexTwoDigitsPerByte) {
  EXPECT_EQ(random_hex_secret(0), "");
  for (const std::size_t bytes : {1u, 24u, 32u}) {
    const std::string secret = random_hex_secret(bytes);
    EXPECT_EQ(secret.size(), 2 * bytes);
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos) << secret;
  }
  EXPECT_NE(random_hex_secret(24), random_hex_secret(24));
}

TEST(LowercaseHex, TwoDigitsPerByteHighNibbleFirst) {
  // 171 is 10 * 16 + 11, so ab; 5 keeps its leading zero as 05.
  const std::byte bytes[] = {std::byte{0}, std::byte{5}, std::byte{171}, std::byte{255}, std::byte{16}};
  EXPECT_EQ(lowercase_hex(bytes), "0005abff10");
}

}  // namespace
}  // namespace dorv
