// The restart policy: when a server that ended is started again, and when
// the watcher gives up. Checked on both editions.
#include "supervisor/watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace dorv {
namespace {

using namespace std::chrono_literals;

TEST(NextQuickFailureCount, CountsQuickDeathsAndGivesUpAtTheLimit) {
  struct Case {
    int exit_code;
    std::chrono::seconds run;
    unsigned count;
    std::optional<unsigned> next;
  };
  const std::vector<Case> cases = {
      {1, 1s, 0, 1},
      {1, 1s, 2, 3},
      {1, 1s, 3, std::nullopt},
      {0, 1s, 3, std::nullopt},
      {1, 60s, 3, std::nullopt},
      {1, 61s, 3, 1},
      {1, 61s, 0, 1},
      {75, 1s, 3, 0},
      {75, 100s, 2, 0},
      {-1073741819, 1s, 1, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_quick_failure_count(c.exit_code, c.run, c.count), c.next)
        << c.exit_code << " after " << c.run.count() << "s with count " << c.count;
  }
}

}  // namespace
}  // namespace dorv
