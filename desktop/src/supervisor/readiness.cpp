#include "supervisor/readiness.h"

#include <array>

namespace dorv {

std::optional<std::uint16_t> parse_readiness_line(std::string_view line) {
  ReadinessLineReader reader;
  reader.feed(line);
  return reader.finish().port;
}

void ReadinessLineReader::feed(std::string_view piece) {
  text_.feed(piece, [this](std::string_view characters, bool white_space) { take(characters, white_space); });
}

void ReadinessLineReader::take(std::string_view characters, bool white_space) {
  if (white_space) return;
  if (!started_) {
    started_ = true;
    opens_with_brace_ = characters.front() == '{';
  }
  // A line that opens otherwise announces nothing however it goes on: only
  // its UTF-8 still counts, so a flood of plain text costs little more than
  // reading it.
  if (!opens_with_brace_) return;
  for (const char byte : characters) {
    pronto_.take(byte);
    port_.take(byte);
  }
}

LineReading ReadinessLineReader::finish() {
  text_.finish([this](std::string_view characters, bool white_space) { take(characters, white_space); });
  LineReading reading{.valid_utf8 = text_.valid(), .port = std::nullopt};
  const auto port = port_.value();
  if (opens_with_brace_ && pronto_.seen() && port && *port != 0) {
    reading.port = static_cast<std::uint16_t>(*port);
  }
  *this = ReadinessLineReader();
  return reading;
}

std::optional<LineReading> ReadinessScanner::finish() {
  if (!cutter_.finish([this](std::string_view piece) { line_.feed(piece); })) return std::nullopt;
  return line_.finish();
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

// Until the report, each line is held to the UTF-8 rule and read.
LineVerdict look_at_line(const LineReading& line, ReadinessSender& sender) {
  if (!line.valid_utf8) return LineVerdict::stop;
  if (line.port && sender.send(*line.port)) return LineVerdict::reported;
  return LineVerdict::keep_reading;
}

// Reads until the first readiness line has been reported; false when the
// output ended (or broke the line rules) before that. Lines are read as
// they stream past, never kept: a server that writes without line feeds
// costs the shell no memory.
bool read_until_reported(platform::File& output, ReadinessSender& sender) {
  std::array<char, 8192> block;
  ReadinessScanner scanner;
  for (;;) {
    const auto count = platform::read_some(output, block);
    if (!count || count.value() == 0) break;
    LineVerdict verdict = LineVerdict::keep_reading;
    scanner.feed(std::string_view(block.data(), count.value()), [&](const LineReading& line) {
      verdict = look_at_line(line, sender);
      return verdict == LineVerdict::keep_reading;
    });
    if (verdict == LineVerdict::reported) return true;
    if (verdict == LineVerdict::stop) return false;
  }
  if (const auto last = scanner.finish()) look_at_line(*last, sender);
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
