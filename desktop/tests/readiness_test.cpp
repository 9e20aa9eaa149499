/*
 * Drives a one-shot channel that hands a port from a sender to a receiver, and checks that each
 * end notices when the other is destroyed.
 */
#include "supervisor/readiness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace dorv
