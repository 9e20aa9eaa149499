// One instance per session: a second start hands over and ends with 0.
#include "support.h"

namespace dorv::windows_test {
namespace {

using namespace std::chrono_literals;

TEST(SingleInstanceTest, ASecondStartHandsOverAndEndsWithZero) {
  Child first(quoted(built_program("si_start")));
  ASSERT_TRUE(first.started());
  ASSERT_EQ(first.read_line(), "first");

  Child second(quoted(built_program("si_start")));
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.read_line(), "handed_over");
  EXPECT_EQ(second.wait(15s), 0);
  EXPECT_EQ(first.read_line().rfind("delivery ", 0), 0u);

  first.close_input();
  EXPECT_EQ(first.wait(10s), 0);
  // With the first gone, the next start is first again.
  Child next(quoted(built_program("si_start")));
  EXPECT_EQ(next.read_line(), "first");
  next.close_input();
  EXPECT_EQ(next.wait(10s), 0);
}

}  // namespace
}  // namespace dorv::windows_test
