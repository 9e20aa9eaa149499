// Any bytes on the server's standard output, cut into chunks of any sizes:
// the lines, put together from the pieces the cutter hands on, are those of
// the same bytes fed in one chunk, and those are the bytes between LFs with
// one CR before each LF removed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "supervisor/readiness.h"

namespace {

struct Cut {
  std::vector<std::string> lines;
  std::optional<std::string> rest;
  bool operator==(const Cut&) const = default;
};

// Chunk sizes come from `sizes`, one byte each (0 is an empty chunk), over
// and over; a stream with no sizes goes in one chunk.
Cut cut(std::string_view stream, std::string_view sizes) {
  dorv::LineCutter cutter;
  Cut result;
  std::string line;
  const auto piece = [&](std::string_view bytes) {
    if (bytes.empty()) __builtin_trap();  // an empty piece is no progress
    line.append(bytes);
  };
  const auto end = [&] {
    result.lines.push_back(std::exchange(line, {}));
    return true;
  };
  if (sizes.empty()) {
    cutter.feed(stream, piece, end);
  } else {
    for (std::size_t turn = 0; !stream.empty(); ++turn) {
      const std::size_t size = static_cast<unsigned char>(sizes[turn % sizes.size()]);
      const std::string_view chunk = stream.substr(0, size);
      cutter.feed(chunk, piece, end);
      stream.remove_prefix(chunk.size());
    }
  }
  if (cutter.finish(piece)) result.rest = line;
  return result;
}

Cut reference(std::string_view stream) {
  Cut result;
  for (auto end = stream.find('\n'); end != std::string_view::npos; end = stream.find('\n')) {
    std::string line(stream.substr(0, end));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    result.lines.push_back(std::move(line));
    stream.remove_prefix(end + 1);
  }
  if (!stream.empty()) result.rest = std::string(stream);
  return result;
}

}  // namespace

// Input: one byte n, then n chunk sizes, then the stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t count = std::min<std::size_t>(static_cast<unsigned char>(input[0]), input.size() - 1);
  std::string sizes(input.substr(1, count));
  const std::string_view stream = input.substr(1 + count);
  // Sizes of zero only: progress comes from the stream, not from the input.
  if (sizes.find_first_not_of('\0') == std::string::npos) sizes.push_back('\1');

  const Cut whole = cut(stream, {});
  if (cut(stream, sizes) != whole) __builtin_trap();
  if (whole != reference(stream)) __builtin_trap();

  // A consumer that has seen enough stops the cutting at once.
  const std::size_t wanted = stream.size() % 5;
  std::size_t seen = 0;
  dorv::LineCutter stopping;
  stopping.feed(
      stream, [](std::string_view) {}, [&] { return ++seen < wanted; });
  if (seen != std::min(std::max<std::size_t>(wanted, 1), whole.lines.size())) __builtin_trap();
  return 0;
}
