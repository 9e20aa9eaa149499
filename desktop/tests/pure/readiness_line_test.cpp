// The readiness line and the cutting of the server's output into lines:
// pure functions, checked on both editions.
#include "supervisor/readiness.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dorv {
namespace {

// Checks two steps on the server's output: LineCutter joins chunks into lines, and
// parse_readiness_line takes a port from one line. A port needs "pronto" to be a bare true and
// "porta" to start with digits from 1 to 65535; text before the opening brace rules the line out.
TEST(ParseReadinessLine, ReadsThePortOrNothing) {
  struct Case {
    std::string line;
    std::optional<std::uint16_t> port;
  };
  // 00080 gives 80 and 8080.5 gives 8080, since reading stops at the first non-digit. 65536 gives
  // nothing and does not wrap to 0 in 16 bits.
  const std::vector<Case> cases = {
      {R"({"pronto":true,"porta":4321})", 4321},
      {"{ \"porta\" :\t4321 , \"pronto\" : true }", 4321},
      {R"({"pronto":true,"porta":1})", 1},
      {R"({"pronto":true,"porta":65535})", 65535},
      {R"({"pronto":true,"porta":00080})", 80},
      {R"({"pronto":true,"porta":8080.5})", 8080},
      {R"({"a":{"porta":1111},"pronto":true,"porta":2222})", 1111},
      // Whitespace of any kind is gone before the search, inside strings too.
      {"{\"pro nto\":\u00a0true,\"porta\":\u30007}", 7},
      {"\u2028{\"pronto\":true,\"porta\":9}", 9},
      {R"(2024-01-01 {"pronto":true,"porta":4321})", std::nullopt},
      {R"({"pronto":false,"porta":4321})", std::nullopt},
      {R"({"porta":4321})", std::nullopt},
      {R"({"pronto":"true","porta":4321})", std::nullopt},
      {R"({"pronto":true,"porta":"4321"})", std::nullopt},
      {R"({"pronto":true,"porta":0})", std::nullopt},
      {R"({"pronto":true,"porta":65536})", std::nullopt},
      {R"({"pronto":true,"porta":99999999999999999999999})", std::nullopt},
      {R"({"pronto":true,"porta":-1})", std::nullopt},
      {R"({"pronto":true})", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_readiness_line(c.line), c.port) << c.line;
}

TEST(LineCutter, SameLinesWhateverTheChunking) {
  // Only one \r directly before \n belongs to the line end, so "three\r\r\n" keeps one \r, and the
  // \r inside "four\rx" cuts nothing.
  const std::string stream = "one\r\ntwo\n\nthree\r\r\nfour\rx\nlast";
  const std::vector<std::string> expected = {"one", "two", "", "three\r", "four\rx"};
  // Every chunk size from one byte to the whole stream is tried, so some cuts fall between \r and
  // \n.
  for (std::size_t chunk = 1; chunk <= stream.size(); ++chunk) {
    LineCutter cutter;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      cutter.feed(std::string_view(stream).substr(at, chunk), [&](std::string_view line) {
        lines.emplace_back(line);
        return true;
      });
    }
    EXPECT_EQ(lines, expected) << "chunk " << chunk;
    // "last" has no \n, so the callback does not get it; finish() hands it over.
    EXPECT_EQ(cutter.finish(), "last") << "chunk " << chunk;
  }
}

}  // namespace
}  // namespace dorv
