// The readiness line and the cutting of the server's output into lines,
// whole and streaming past in chunks of every size: pure functions, checked
// on both editions.
#include "supervisor/readiness.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorv {
namespace {

TEST(ParseReadinessLine, ReadsThePortOrNothing) {
  struct Case {
    std::string line;
    std::optional<std::uint16_t> port;
  };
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
      {"{\"pronto\":true,\"porta\":4\u00853\u20282\u30001}", 4321},
      // The keys may follow an unfinished copy of themselves.
      {R"({""porta":7,"pronto":tru"pronto":true})", 7},
      {R"({"pronto""pronto":true,"porta":"porta":5})", std::nullopt},
      // Bytes that are not UTF-8 are kept as they are (the reader of the
      // output turns such a line down before it looks for a port).
      {"{\"pronto\":true,\"porta\":80}\xff", 80},
      {std::string("{\"pronto\":true,\"porta\":8\xe3\x80") + "0}", 8},
      {"\xef\xbb\xbf{\"pronto\":true,\"porta\":1}", std::nullopt},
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

// The chunk sizes every stream below is fed in; 0 stands for the whole
// stream at once.
const std::vector<std::size_t> chunk_sizes = {0, 1, 2, 3, 4, 5, 7, 11, 64};

// Feeds `stream` to `feed_chunk` in chunks of `size` bytes.
template <class FeedChunk>
void feed_in_chunks(std::string_view stream, std::size_t size, FeedChunk&& feed_chunk) {
  if (size == 0) return feed_chunk(stream);
  for (std::size_t at = 0; at < stream.size(); at += size) feed_chunk(stream.substr(at, size));
}

TEST(LineCutter, SameLinesWhateverTheChunking) {
  const std::string stream = "one\r\ntwo\n\nthree\r\r\nfour\rx\n\r\r\n\rlast\r";
  const std::vector<std::string> expected = {"one", "two", "", "three\r", "four\rx", "\r"};
  for (const std::size_t size : chunk_sizes) {
    LineCutter cutter;
    std::vector<std::string> lines;
    std::string line;
    const auto piece = [&](std::string_view bytes) { line.append(bytes); };
    feed_in_chunks(stream, size, [&](std::string_view chunk) {
      cutter.feed(chunk, piece, [&] {
        lines.push_back(std::exchange(line, {}));
        return true;
      });
    });
    EXPECT_EQ(lines, expected) << "chunk " << size;
    EXPECT_TRUE(cutter.finish(piece)) << "chunk " << size;
    EXPECT_EQ(line, "\rlast\r") << "chunk " << size;
  }
}

struct Scan {
  std::vector<LineReading> lines;
  std::optional<LineReading> rest;
  bool operator==(const Scan&) const = default;
};

std::ostream& operator<<(std::ostream& out, const LineReading& line) {
  out << (line.valid_utf8 ? "UTF-8" : "not UTF-8");
  if (line.port) out << " port " << *line.port;
  return out;
}

std::ostream& operator<<(std::ostream& out, const Scan& scan) {
  for (const auto& line : scan.lines) out << "[" << line << "] ";
  if (scan.rest) out << "rest [" << *scan.rest << "]";
  return out;
}

// A sequence or a key cut between two chunks reads as it does whole.
TEST(ReadinessScanner, SameReadingsWhateverTheChunking) {
  const LineReading plain{true, std::nullopt};
  const LineReading broken{false, std::nullopt};
  const auto ready = [](std::uint16_t port) { return LineReading{true, port}; };
  struct Case {
    std::string stream;
    Scan expected;
  };
  const std::vector<Case> cases = {
      {"{\"pronto\":true,\"porta\":4321}\r\n", {{ready(4321)}, std::nullopt}},
      {"iniciando\n\n{\"pronto\":true,\"porta\":9}\n{\"pronto\":true,\"porta\":8}",
       {{plain, plain, ready(9)}, ready(8)}},
      {"\u3000{\"pro\u00a0nto\":\u0085true,\"porta\":4\u2029321}\n", {{ready(4321)}, std::nullopt}},
      {"{\"pronto\":true,\"porta\":\xf0\x9f\x98\x80 1}\n", {{plain}, std::nullopt}},
      {"{\"pronto\":true,\"porta\":1\xe3\x80}\n", {{LineReading{false, 1}}, std::nullopt}},
      {"ok \xc3\xa7\xc3\xa3o\nsobra\xe3\x80", {{plain}, broken}},
      {"\xe3\x80\n\xc0\xaf\n\xed\xa0\x80\n\xf4\x90\x80\x80\n\x80\n\xf8\n",
       {{broken, broken, broken, broken, broken, broken}, std::nullopt}},
      {"\xe3\x80\r\n", {{broken}, std::nullopt}},
      {"\r", {{}, plain}},
      {"", {{}, std::nullopt}},
  };
  for (const auto& c : cases) {
    for (const std::size_t size : chunk_sizes) {
      ReadinessScanner scanner;
      Scan scan;
      feed_in_chunks(c.stream, size, [&](std::string_view chunk) {
        scanner.feed(chunk, [&](const LineReading& line) {
          scan.lines.push_back(line);
          return true;
        });
      });
      scan.rest = scanner.finish();
      EXPECT_EQ(scan, c.expected) << testing::PrintToString(c.stream) << ", chunk " << size;
    }
  }
}

}  // namespace
}  // namespace dorv
