// The readiness channel, and the reader of the server's output over a real
// pipe.
#include "supervisor/readiness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/peak_memory.h"

namespace dorv {
namespace {

TEST(ReadinessChannel, EndsOfTheChannelSeeEachOther) {
  using namespace std::chrono_literals;
  {
    auto [sender, receiver] = make_readiness_channel();
    EXPECT_TRUE(sender.send(5));
    EXPECT_FALSE(sender.send(6)) << "a second port was taken";
    // The deadline is already reached, so the port must be waiting.
    EXPECT_EQ(receiver.receive_until(std::chrono::steady_clock::now()), 5);
  }
  {
    auto channel = make_readiness_channel();
    { auto gone = std::move(channel.first); }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(channel.second.receive_until(start + 10s), std::nullopt);
    // Far below the ten-second deadline: the sender's loss ends the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
  {
    auto channel = make_readiness_channel();
    { auto gone = std::move(channel.second); }
    EXPECT_FALSE(channel.first.send(5));
  }
}

// Writes `start`, then `filler` until `filler_size` bytes of it have gone,
// then `end`, and closes the pipe.
void write_line(platform::File pipe, std::string_view start, std::string_view filler, std::size_t filler_size,
                std::string_view end) {
  const auto write_all = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(static_cast<int>(pipe.native()), bytes.data(), bytes.size());
      if (written <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  };
  write_all(start);
  std::string block;
  while (block.size() < (1 << 20)) block.append(filler);
  for (std::size_t sent = 0; sent < filler_size; sent += block.size()) write_all(block);
  write_all(end);
}

// A line may be of any length, and whatever stands in it long, the reader
// keeps none of it: a line kept whole would raise the peak by its size.
TEST(ReadinessReader, ReadsLinesOfAnyLengthWithoutKeepingThem) {
  using namespace std::chrono_literals;
  constexpr std::size_t long_run = 64 << 20;
  struct Case {
    std::string what;
    std::string start;
    std::string filler;  // long_run bytes of it, in whole characters
    std::string end;
  };
  const std::vector<Case> cases = {
      {"a long line before the readiness line", "", "registro sem fim ção ",
       "\n{\"pronto\":true,\"porta\":4321}\n"},
      {"white space inside the readiness line", "{\"pronto\":true,", "\u3000 ", "\"porta\":4321}\n"},
      {"a port of many digits", "{\"pronto\":true,\"porta\":", "0", "4321}\n"},
  };
  for (const auto& c : cases) {
    auto pipe = platform::make_pipe(1 << 20);
    ASSERT_TRUE(pipe.ok()) << error_text(pipe);
    auto [sender, receiver] = make_readiness_channel();
    testing::reset_peak_resident();
    const long before = testing::peak_resident_kib();
    std::thread writer(write_line, std::move(pipe->write), c.start, c.filler, long_run, c.end);
    std::thread reader(readiness_reader, std::move(pipe->read), std::move(sender));
    EXPECT_EQ(receiver.receive_until(std::chrono::steady_clock::now() + 120s), 4321) << c.what;
    writer.join();
    reader.join();
    EXPECT_LT(testing::peak_resident_kib() - before, 32 * 1024) << c.what;
  }
}

}  // namespace
}  // namespace dorv
