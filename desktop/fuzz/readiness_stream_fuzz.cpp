// Any bytes on the server's standard output, cut into chunks where the input
// says: the streaming readiness rule reads each line as a plain reading of
// the same line held whole does (plain_reading.h), and a consumer that
// stops is never called again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plain_reading.h"
#include "supervisor/readiness.h"

namespace {

using dorv::LineReading;

// With its white space gone, the line opens with `{`, holds
// `"pronto":true`, and the digits after the first `"porta":` make a port
// other than 0.
LineReading read_plainly(std::string_view line) {
  const plain::Compacted compacted = plain::compact(line);
  LineReading reading{.valid_utf8 = compacted.valid_utf8, .port = std::nullopt};
  const std::string& text = compacted.text;
  if (text.empty() || text[0] != '{' || text.find("\"pronto\":true") == std::string::npos) return reading;
  const auto port = plain::number_after(text, "porta", 65535);
  if (port && *port != 0) reading.port = static_cast<std::uint16_t>(*port);
  return reading;
}

struct Scan {
  std::vector<LineReading> lines;
  std::optional<LineReading> rest;
  bool operator==(const Scan&) const = default;
};

Scan scan(std::string_view stream, std::string_view sizes) {
  dorv::ReadinessScanner scanner;
  Scan result;
  for (const std::string_view chunk : plain::chunks(stream, sizes)) {
    scanner.feed(chunk, [&](const LineReading& line) {
      result.lines.push_back(line);
      return true;
    });
  }
  result.rest = scanner.finish();
  return result;
}

Scan scan_plainly(std::string_view stream) {
  const plain::Lines lines = plain::split_lines(stream);
  Scan result;
  for (const std::string& line : lines.ended) result.lines.push_back(read_plainly(line));
  if (lines.rest) result.rest = read_plainly(*lines.rest);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const plain::Input input = plain::split_input(std::string_view(reinterpret_cast<const char*>(data), size));
  const Scan expected = scan_plainly(input.stream);
  if (scan(input.stream, input.sizes) != expected) __builtin_trap();
  // Whole lines one by one, as parse_readiness_line reads them.
  const plain::Lines lines = plain::split_lines(input.stream);
  for (std::size_t i = 0; i < lines.ended.size(); ++i) {
    if (dorv::parse_readiness_line(lines.ended[i]) != expected.lines[i].port) __builtin_trap();
  }

  // A consumer that has seen enough stops the reading at once.
  const std::size_t wanted = input.stream.size() % 5;
  std::size_t seen = 0;
  dorv::ReadinessScanner stopping;
  for (const std::string_view chunk : plain::chunks(input.stream, input.sizes)) {
    if (seen > 0 && seen >= wanted) break;
    stopping.feed(chunk, [&](const LineReading&) { return ++seen < wanted; });
  }
  if (seen != std::min(std::max<std::size_t>(wanted, 1), expected.lines.size())) __builtin_trap();
  return 0;
}
