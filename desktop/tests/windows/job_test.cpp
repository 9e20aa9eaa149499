// The end of the job's owner, however it ends, ends the server and everything
// it started (shared/job_test.cpp has the rest of the job's behaviour).
#include "platform/job.h"

#include "support.h"

namespace dorv::windows_test {
namespace {

using namespace std::chrono_literals;

struct Owned {
  DWORD server = 0;
  DWORD child = 0;
};

class WindowsJobTest : public ::testing::Test {
 protected:
  // Starts a job owner and reads the two process ids it reports.
  Owned start_owner(Child& owner) {
    EXPECT_TRUE(owner.started());
    std::istringstream line(owner.read_line());
    Owned owned;
    line >> owned.server >> owned.child;
    EXPECT_TRUE(still_running(owned.server));
    EXPECT_TRUE(still_running(owned.child));
    return owned;
  }

  std::wstring owner_command() {
    return quoted(built_program("job_owner")) + L" " + quoted(app_.path()) + L" " + quoted(data_.path()) +
           L" " + quoted(app_ / "child.txt");
  }

  TempFolder app_;
  TempFolder data_;
  const ScopedVariable node_{"DORV_NODE", utf8_of(built_program("standin_server"))};
  const ScopedVariable child_{"STANDIN_CHILD_PID_OUT", utf8_of(app_ / "child.txt")};
};

TEST_F(WindowsJobTest, KillingTheOwnerEndsTheServerAndItsChild) {
  Child owner(owner_command());
  const Owned owned = start_owner(owner);
  TerminateProcess(owner.process(), 1);
  EXPECT_TRUE(ends_within(owned.server, 10s));
  EXPECT_TRUE(ends_within(owned.child, 10s));
}

}  // namespace
}  // namespace dorv::windows_test
