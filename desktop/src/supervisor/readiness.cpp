#include "supervisor/readiness.h"

#include <array>

#include "common/text.h"

namespace dorv {

std::optional<std::uint16_t> parse_readiness_line(std::string_view line) {
  const std::string compacted = remove_unicode_whitespace(line);
  if (compacted.empty() || compacted.front() != '{') return std::nullopt;
  if (compacted.find("\"pronto\":true") == std::string::npos) return std::nullopt;
  const auto port = number_after_key(compacted, "porta", 65535);
  if (!port || *port == 0) return std::nullopt;
  return static_cast<std::uint16_t>(*port);
}

std::optional<std::string> LineCutter::finish() {
  if (partial_.empty()) return std::nullopt;
  return std::exchange(partial_, {});
}

struct ReadinessChannelState {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::uint16_t> port;  // the one readiness line's, once read
  bool sender_alive = true;
  bool receiver_alive = true;
};

std::pair<ReadinessSender, ReadinessReceiver> make_readiness_channel() {
  auto state = std::make_shared<ReadinessChannelState>();
  return {ReadinessSender(state), ReadinessReceiver(state)};
}

ReadinessSender::~ReadinessSender() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
  }
  state_->changed.notify_all();
}

bool ReadinessSender::send(std::uint16_t port) {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive || state_->port) return false;
    state_->port = port;
  }
  state_->changed.notify_all();
  return true;
}

ReadinessReceiver::~ReadinessReceiver() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
}

std::optional<std::uint16_t> ReadinessReceiver::receive_until(
    std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait_until(lock, deadline, [&] { return state_->port || !state_->sender_alive; });
  return state_->port;
}

namespace {

enum class LineVerdict { keep_reading, reported, stop };

// Until the report, each line is held to the UTF-8 rule and parsed.
LineVerdict look_at_line(std::string_view line, ReadinessSender& sender) {
  if (!is_valid_utf8(line)) return LineVerdict::stop;
  const auto port = parse_readiness_line(line);
  if (port && sender.send(*port)) return LineVerdict::reported;
  return LineVerdict::keep_reading;
}

// Reads until the first readiness line has been reported; false when the
// output ended (or broke the line rules) before that.
bool read_until_reported(platform::File& output, ReadinessSender& sender) {
  std::array<char, 8192> block;
  LineCutter cutter;
  for (;;) {
    const auto count = platform::read_some(output, block);
    if (!count || count.value() == 0) break;
    LineVerdict verdict = LineVerdict::keep_reading;
    cutter.feed(std::string_view(block.data(), count.value()), [&](std::string_view line) {
      verdict = look_at_line(line, sender);
      return verdict == LineVerdict::keep_reading;
    });
    if (verdict == LineVerdict::reported) return true;
    if (verdict == LineVerdict::stop) return false;
  }
  if (const auto last = cutter.finish()) look_at_line(*last, sender);
  return false;
}

}  // namespace

// After the report nothing is looked at: no lines are assembled and no byte
// is judged, so a server that writes without line feeds, or a stray invalid
// byte, neither grows the shell nor closes the pipe under the server.
void readiness_reader(platform::File output, ReadinessSender sender) {
  if (read_until_reported(output, sender)) (void)platform::discard_to_end(output);
  output.close();
  // `sender` goes out of scope here, which closes the channel.
}

}  // namespace dorv
