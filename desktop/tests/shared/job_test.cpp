// The server job with real stand-in servers: what it holds, how it reports
// each end, what it refuses to start, and a job moved or reused.
#include "platform/job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "support/standin.h"
#include "support/temp_folder.h"

namespace dorv {
namespace {

using platform::JobProcess;
using platform::JobStartFailure;
using platform::ServerJob;
using testing::process_ends;
using testing::process_gone;

// What a stand-in writes as it starts, once it is there.
std::string once_written(const std::filesystem::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (testing::read_file(file).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return testing::read_file(file);
}

class JobTest : public ::testing::Test {
 protected:
  // With the variables set so far: a job may start its processes from a
  // copy of the environment made when the job was made.
  platform::Command command() const {
    platform::Command command = standin_.command();
    command.environment = platform::Environment::current();
    // The command only points at the fixture's null device, so it must not be used after the
    // fixture is gone.
    command.standard_output = &null_device_;
    command.standard_error = &null_device_;
    return command;
  }

  ServerJob create_job() {
    auto job = ServerJob::create();
    EXPECT_TRUE(job.ok()) << (job ? "" : error_text(job));
    return std::move(job).value();
  }

  JobProcess start(ServerJob& job, const platform::Command& process) {
    auto started = job.start(process);
    EXPECT_TRUE(started.ok()) << (started ? "" : started.failure().description);
    // A failed start is recorded above and yields a default JobProcess, so the test runs on and
    // may report further failures that follow from the first.
    return started ? started.value() : JobProcess{};
  }

  testing::StandinServer standin_;
  platform::File null_device_ = platform::open_null_device().value();
  testing::TempFolder folder_;
};

TEST_F(JobTest, ClosingTheJobEndsTheServerAndItsChild) {
  standin_.sleeps();
  standin_.records_pid(folder_ / "server");
  standin_.leaves_a_child(folder_ / "child");
  // Optional so that the test can destroy the job halfway through.
  std::optional<ServerJob> job = create_job();
  start(*job, command());
  const std::string server = once_written(folder_ / "server");
  const std::string child = once_written(folder_ / "child");
  ASSERT_FALSE(server.empty());
  ASSERT_FALSE(child.empty());
  // Proves that the child is alive before the job closes; otherwise its absence afterwards would
  // say nothing.
  EXPECT_FALSE(process_gone(std::stol(child)));

  job.reset();

  EXPECT_TRUE(process_ends(server)) << "server " << server;
  EXPECT_TRUE(process_ends(child)) << "child " << child;
}

TEST_F(JobTest, WaitGivesEachProcessItsOwnExitCodeWhateverOrderTheyEndIn) {
  // The codes differ except for 0, which appears twice, so a mix-up between processes shows in
  // most pairings.
  const int codes[] = {0, 3, 75, 0, 9};
  ServerJob job = create_job();
  standin_.sleeps();
  std::vector<JobProcess> processes;
  for (const int code : codes) {
    // Must come before command(), which captures the environment as it is at that moment.
    standin_.then_exits(code);
    processes.push_back(start(job, command()));
  }
  // Waiting for the last first makes the others' exits arrive in between.
  for (std::size_t i = std::size(codes); i-- > 0;) {
    // The order is 9, 0, 75, 3, 0. An exit that arrives while another process is being waited for
    // has to be kept until its own wait asks for it.
    auto code = job.wait(processes[i]);
    ASSERT_TRUE(code.ok()) << i << ": " << error_text(code);
    EXPECT_EQ(code.value(), codes[i]) << i;
  }
}

TEST_F(JobTest, TerminateEndsASleepingServerAndIsHarmlessOnceItEnded) {
  ServerJob job = create_job();
  standin_.sleeps();
  const JobProcess sleeper = start(job, command());
  job.terminate(sleeper);
  auto code = job.wait(sleeper);
  ASSERT_TRUE(code.ok()) << error_text(code);
  EXPECT_EQ(code.value(), testing::ended_by_its_job);

  // The sleeper has ended and its exit has been collected. Starting and waiting for another
  // process afterwards shows that this late call disturbed nothing in the job.
  job.terminate(sleeper);
  standin_.then_exits(4);
  code = job.wait(start(job, command()));
  ASSERT_TRUE(code.ok()) << error_text(code);
  EXPECT_EQ(code.value(), 4);
  EXPECT_FALSE(job.wait(sleeper).ok()) << "an exit is reported once";
}

TEST_F(JobTest, EndingAllProcessesLeavesTheJobUsable) {
  standin_.sleeps();
  ServerJob job = create_job();
  const JobProcess first = start(job, command());
  job.end_all_processes();
  // Checked at once, without polling, so end_all_processes() must not return before the process is
  // gone. Its exit code must still be there for wait() to collect.
  EXPECT_TRUE(process_gone(static_cast<long>(first.id)));
  auto code = job.wait(first);
  ASSERT_TRUE(code.ok()) << error_text(code);
  EXPECT_EQ(code.value(), testing::ended_by_its_job);

  const JobProcess second = start(job, command());
  // The earlier ending must not carry over to processes started later.
  EXPECT_FALSE(process_gone(static_cast<long>(second.id)));
}

TEST_F(JobTest, AProcessThatCannotStartIsAStartFailureAndTheJobCarriesOn) {
  platform::Command missing_program = command();
  missing_program.program = utf8_of(folder_ / "no-such-program");
  platform::Command missing_folder = command();
  missing_folder.working_folder = folder_ / "no-such-folder";
  platform::Command no_streams = command();
  no_streams.standard_output = nullptr;
  const platform::File closed;
  platform::Command closed_stream = command();
  closed_stream.standard_error = &closed;
  struct Case {
    const char* name;
    // Only a reference: the commands above have to outlive the table.
    const platform::Command& process;
  };
  const Case cases[] = {{"missing program", missing_program},
                        {"missing working folder", missing_folder},
                        {"no standard output", no_streams},
                        {"closed standard error", closed_stream}};

  ServerJob job = create_job();
  for (const auto& each : cases) {
    auto started = job.start(each.process);
    ASSERT_FALSE(started.ok()) << each.name;
    // The kind separates a process that could not be started from one that could not be put in the
    // job, which the moved-from handle reports below.
    EXPECT_EQ(started.failure().kind, JobStartFailure::Kind::start) << each.name;
    EXPECT_FALSE(started.failure().description.empty()) << each.name;
  }

  // Runs in the same job after four refusals, so a failed start must leave nothing behind that
  // confuses the next wait.
  standin_.sleeps();
  standin_.then_exits(0);
  auto code = job.wait(start(job, command()));
  ASSERT_TRUE(code.ok()) << error_text(code);
  EXPECT_EQ(code.value(), 0);
}

TEST_F(JobTest, AMovedJobKeepsItsProcessesAndTheOldHandleDoesNothing) {
  standin_.sleeps();
  ServerJob first = create_job();
  const JobProcess sleeper = start(first, command());
  // The target already owns a job of its own, so the assignment has to replace a live job and not
  // just fill an empty handle.
  ServerJob second = create_job();
  second = std::move(first);

  second.terminate(sleeper);
  auto code = second.wait(sleeper);
  ASSERT_TRUE(code.ok()) << error_text(code);
  EXPECT_EQ(code.value(), testing::ended_by_its_job);

  // NOLINTBEGIN(bugprone-use-after-move): the moved-from handle must be inert.
  first.terminate(sleeper);
  // The exit was collected through `second`; the old handle must answer with an error instead of
  // blocking.
  EXPECT_FALSE(first.wait(sleeper).ok());
  auto started = first.start(command());
  ASSERT_FALSE(started.ok());
  // The same kind of command starts well in a working job, so the failure must be put down to the
  // job and not to the program.
  EXPECT_EQ(started.failure().kind, JobStartFailure::Kind::assign);
  // NOLINTEND(bugprone-use-after-move)
}

}  // namespace
}  // namespace dorv
