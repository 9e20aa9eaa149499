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

#include "platform/file.h"

namespace dorv {

// The port of a readiness line such as {"pronto":true,"porta":N}, or nothing.
std::optional<std::uint16_t> parse_readiness_line(std::string_view line);

// Cuts a byte stream into lines at LF; a line's LF and one CR before it are
// removed. Lines may be of any length.
class LineCutter {
 public:
  // Calls `on_line` for each line completed by `chunk`; stops early, dropping
  // the rest of the chunk, when it returns false.
  template <class OnLine>
  void feed(std::string_view chunk, OnLine&& on_line);

  // The text after the last LF, once the stream has ended.
  std::optional<std::string> finish();

 private:
  std::string partial_;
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

template <class OnLine>
void LineCutter::feed(std::string_view chunk, OnLine&& on_line) {
  for (;;) {
    const auto end = chunk.find('\n');
    if (end == std::string_view::npos) {
      partial_.append(chunk);
      return;
    }
    std::string_view line = chunk.substr(0, end);
    chunk.remove_prefix(end + 1);
    bool keep_going;
    if (partial_.empty()) {
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      keep_going = on_line(line);
    } else {
      partial_.append(line);
      if (partial_.back() == '\r') partial_.pop_back();
      keep_going = on_line(std::string_view(partial_));
      partial_.clear();
    }
    if (!keep_going) return;
  }
}

}  // namespace dorv
