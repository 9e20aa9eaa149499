// One instance per session: a second instance hands over and ends with 0,
// whether or not the running instance takes it.
#include "support.h"

namespace dorv::windows_test {
namespace {

using namespace std::chrono_literals;

TEST(SingleInstanceTest, ASecondInstanceHandsOverAndEndsWithZero) {
  Child first(quoted(built_program("second_instance_start")));
  ASSERT_TRUE(first.started());
  ASSERT_EQ(first.read_line(), "first");

  Child second(quoted(built_program("second_instance_start")));
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.read_line(), "handed_over");
  EXPECT_EQ(second.wait(15s), 0);
  EXPECT_EQ(first.read_line().rfind("delivery ", 0), 0u);

  first.close_input();
  EXPECT_EQ(first.wait(10s), 0);
  // With the first gone, the next start is first again.
  Child next(quoted(built_program("second_instance_start")));
  EXPECT_EQ(next.read_line(), "first");
  next.close_input();
  EXPECT_EQ(next.wait(10s), 0);
}

// A running instance that never takes the start: it holds the instance and
// never listens, or it holds the setup for good. The second instance gives up
// after its 10 seconds, knows it went unheard and still ends with 0.
TEST(SingleInstanceTest, AStartTheRunningInstanceNeverTakesStillEndsWithZero) {
  struct Case {
    const wchar_t* mode;
    const char* running_says;
  };
  const Case cases[] = {{L"deaf", "first"}, {L"holds_setup", "holding"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::win32::utf8(c.mode));
    Child running(quoted(built_program("second_instance_start")) + L" " + c.mode);
    ASSERT_TRUE(running.started());
    ASSERT_EQ(running.read_line(), c.running_says);

    Child second(quoted(built_program("second_instance_start")));
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.read_line(), "handed_over");
    EXPECT_EQ(second.read_line().rfind("unheard ", 0), 0u);
    // The 10-second limit, and room for Wine to start and end a process.
    EXPECT_EQ(second.wait(25s), 0);

    running.close_input();
    EXPECT_EQ(running.wait(10s), 0);
  }
}

}  // namespace
}  // namespace dorv::windows_test
