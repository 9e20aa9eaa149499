// The end of the job's owner, however it ends, ends the server and everything
// it started (shared/job_test.cpp has the rest of the job's behaviour).
#include "platform/job.h"

#include "support.h"
#include "support/standin.h"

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

  // The owner launches the stand-in, which leaves a child.
  std::wstring owner_command() {
    standin_.leaves_a_child(data_ / "child.txt");
    return quoted(built_program("job_owner")) + L" " + quoted(standin_.app()) + L" " + quoted(data_.path()) +
           L" " + quoted(data_ / "child.txt");
  }

  testing::StandinServer standin_;
  TempFolder data_;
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
