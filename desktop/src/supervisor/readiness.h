// The readiness handshake: the server announces its port in one line on its
// standard output, and a reader thread hands that port to the launcher.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/text_stream.h"
#include "platform/file.h"

namespace dorv {

// The port of a readiness line such as {"pronto":true,"porta":N}, or nothing:
// with all its white space gone, the line opens with `{`, holds
// `"pronto":true`, and the digits after its first `"porta":` make a port.
std::optional<std::uint16_t> parse_readiness_line(std::string_view line);

// What one line of the server's output says.
struct LineReading {
  bool valid_utf8 = true;
  std::optional<std::uint16_t> port;  // as parse_readiness_line reads the line
  bool operator==(const LineReading&) const = default;
};

// The readiness rule over one line that comes in pieces: it holds a few
// bytes whatever the line's length.
class ReadinessLineReader {
 public:
  void feed(std::string_view piece);
  // Once the line has ended: what it said. The reader then starts afresh.
  LineReading finish();

 private:
  void take(std::string_view characters, bool white_space);

  Utf8Reader text_;
  bool started_ = false;  // a character other than white space has come
  bool opens_with_brace_ = false;
  TextSighting pronto_{"\"pronto\":true"};
  NumberAfterMarker port_{"\"porta\":", 65535};
};

// Cuts a byte stream into lines at LF without keeping them: each line's
// bytes are handed on as they come, and its end once its LF has come. A
// line's LF and one CR before it are removed, so a CR at the end of a chunk
// is held until the next byte says which it is. Lines may be of any length.
class LineCutter {
 public:
  // Calls `on_piece(bytes)` with the bytes of the current line in `chunk`
  // and `on_end()` at each LF; stops early, dropping the rest of the chunk,
  // when `on_end` returns false.
  template <class OnPiece, class OnEnd>
  void feed(std::string_view chunk, OnPiece&& on_piece, OnEnd&& on_end);

  // Once the stream has ended: hands on a CR still held; true when text came
  // after the last LF, which then makes a line of its own.
  template <class OnPiece>
  bool finish(OnPiece&& on_piece);

 private:
  // A piece of a line whose LF has not come yet.
  template <class OnPiece>
  void hand_on_unfinished(std::string_view piece, OnPiece& on_piece);
  template <class OnPiece>
  void hand_on_held_cr(OnPiece& on_piece);

  bool holding_cr_ = false;
  bool line_started_ = false;
};

// The readiness rule over the server's whole output: its lines, as
// LineCutter cuts them, each read as it streams past.
class ReadinessScanner {
 public:
  // Calls `on_line(reading)` for each line that `chunk` completes; stops
  // early, dropping the rest of the chunk, when it returns false.
  template <class OnLine>
  void feed(std::string_view chunk, OnLine&& on_line);

  // Once the output has ended: what the text after the last LF says.
  std::optional<LineReading> finish();

 private:
  LineCutter cutter_;
  ReadinessLineReader line_;
};

// A one-way queue of ports from the reader thread to the launcher. Either end
// may go away; the other end then sees it at once.
struct ReadinessChannelState;

class ReadinessSender {
 public:
  explicit ReadinessSender(std::shared_ptr<ReadinessChannelState> state) : state_(std::move(state)) {}
  ReadinessSender(ReadinessSender&&) noexcept = default;
  ~ReadinessSender();
  // False when the receiver is gone, or a port was sent already: only the
  // first readiness line counts.
  bool send(std::uint16_t port);

 private:
  std::shared_ptr<ReadinessChannelState> state_;
};

class ReadinessReceiver {
 public:
  explicit ReadinessReceiver(std::shared_ptr<ReadinessChannelState> state) : state_(std::move(state)) {}
  ReadinessReceiver(ReadinessReceiver&&) noexcept = default;
  ~ReadinessReceiver();
  // A port, or nothing when the deadline passed or the sender went away
  // without sending.
  std::optional<std::uint16_t> receive_until(std::chrono::steady_clock::time_point deadline);

 private:
  std::shared_ptr<ReadinessChannelState> state_;
};

std::pair<ReadinessSender, ReadinessReceiver> make_readiness_channel();

// Body of the reader thread: reads the server's standard output until it
// ends, reports the first readiness line's port, then drains the rest.
void readiness_reader(platform::File output, ReadinessSender sender);

template <class OnPiece, class OnEnd>
void LineCutter::feed(std::string_view chunk, OnPiece&& on_piece, OnEnd&& on_end) {
  for (;;) {
    const auto end = chunk.find('\n');
    if (end == std::string_view::npos) {
      hand_on_unfinished(chunk, on_piece);
      return;
    }
    std::string_view line = chunk.substr(0, end);
    chunk.remove_prefix(end + 1);
    // With nothing before this LF, a CR held is the one before it.
    if (!line.empty()) {
      hand_on_held_cr(on_piece);
      if (line.back() == '\r') line.remove_suffix(1);
      if (!line.empty()) on_piece(line);
    }
    holding_cr_ = false;
    line_started_ = false;
    if (!on_end()) return;
  }
}

template <class OnPiece>
void LineCutter::hand_on_unfinished(std::string_view piece, OnPiece& on_piece) {
  if (piece.empty()) return;
  line_started_ = true;
  hand_on_held_cr(on_piece);
  if (piece.back() == '\r') {
    holding_cr_ = true;
    piece.remove_suffix(1);
  }
  if (!piece.empty()) on_piece(piece);
}

template <class OnPiece>
void LineCutter::hand_on_held_cr(OnPiece& on_piece) {
  if (std::exchange(holding_cr_, false)) on_piece(std::string_view("\r"));
}

template <class OnPiece>
bool LineCutter::finish(OnPiece&& on_piece) {
  hand_on_held_cr(on_piece);
  return std::exchange(line_started_, false);
}

template <class OnLine>
void ReadinessScanner::feed(std::string_view chunk, OnLine&& on_line) {
  cutter_.feed(
      chunk, [&](std::string_view piece) { line_.feed(piece); }, [&] { return on_line(line_.finish()); });
}

}  // namespace dorv
