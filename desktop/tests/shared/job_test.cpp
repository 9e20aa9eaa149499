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

using namespace std::chrono_literals;
using platform::JobProcess;
using platform::JobStartFailure;
using platform::ServerJob;
using platform::WaitEnd;
using testing::process_ends;
using testing::process_gone;

constexpr WaitEnd woken{.kind = WaitEnd::Kind::woken};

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

// A wake from another thread ends a wait or a pause in progress, and every
// one after it at once: a wake is for good. The server runs on, and a plain
// wait still gets its end.
TEST_F(JobTest, AWakeFromAnotherThreadEndsAWaitOrAPauseForGood) {
  struct Case {
    const char* name;
    bool pausing;
  };
  const Case cases[] = {{"a wait", false}, {"a pause", true}};
  standin_.sleeps();
  for (const auto& each : cases) {
    ServerJob job = create_job();
    const JobProcess sleeper = start(job, command());
    // Waits that nothing else would end, or not for minutes.
    const auto blocks_until_woken = [&] {
      if (each.pausing) return job.sleep_unless_woken(120s);
      const auto ended = job.wait_unless_woken(sleeper);
      return ended.ok() && ended.value() == woken;
    };
    const auto began = std::chrono::steady_clock::now();
    std::thread waker([&job] {
      std::this_thread::sleep_for(100ms);
      job.wake();
    });
    const bool first = blocks_until_woken();
    waker.join();
    EXPECT_TRUE(first) << each.name;
    EXPECT_TRUE(job.sleep_unless_woken(120s)) << each.name;
    const auto again = job.wait_unless_woken(sleeper);
    EXPECT_TRUE(again.ok() && again.value() == woken) << each.name;
    EXPECT_LT(std::chrono::steady_clock::now() - began, 60s) << each.name;

    EXPECT_FALSE(process_gone(static_cast<long>(sleeper.id))) << each.name;
    job.terminate(sleeper);
    auto code = job.wait(sleeper);
    ASSERT_TRUE(code.ok()) << each.name << ": " << error_text(code);
    EXPECT_EQ(code.value(), testing::ended_by_its_job) << each.name;
  }
}

// Unwoken, a pause lasts its time and a wait ends with the process. A wake
// wins over an end already there, which a plain wait still gets; once the
// job has closed its waker wakes nobody, not the next job either.
TEST_F(JobTest, AWakeWinsOverAnEndAlreadyThereAndOutlivesItsJob) {
  std::optional<ServerJob> job = create_job();
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(job->sleep_unless_woken(300ms));
  EXPECT_GE(std::chrono::steady_clock::now() - began, 300ms);
  standin_.sleeps();
  standin_.then_exits(3);
  auto ended = job->wait_unless_woken(start(*job, command()));
  ASSERT_TRUE(ended.ok()) << error_text(ended);
  EXPECT_EQ(ended.value(), (WaitEnd{.kind = WaitEnd::Kind::exited, .exit_code = 3}));

  standin_.then_exits(4);
  const JobProcess quick = start(*job, command());
  ASSERT_TRUE(process_ends(std::to_string(quick.id)));
  job->wake();
  ended = job->wait_unless_woken(quick);
  ASSERT_TRUE(ended.ok()) << error_text(ended);
  EXPECT_EQ(ended.value(), woken);
  auto code = job->wait(quick);
  ASSERT_TRUE(code.ok()) << error_text(code);
  EXPECT_EQ(code.value(), 4);

  const platform::JobWaker waker = job->waker();
  job.reset();
  waker.wake();
  platform::JobWaker().wake();
  job = create_job();
  EXPECT_FALSE(job->sleep_unless_woken(50ms));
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
  const platform::JobWaker waker = first.waker();
  ServerJob second = create_job();
  second = std::move(first);
  waker.wake();
  EXPECT_TRUE(second.sleep_unless_woken(120s)) << "the wake went with the job";

  second.terminate(sleeper);
  auto code = second.wait(sleeper);
  ASSERT_TRUE(code.ok()) << error_text(code);
  EXPECT_EQ(code.value(), testing::ended_by_its_job);

  // NOLINTBEGIN(bugprone-use-after-move): the moved-from handle must be inert.
  first.terminate(sleeper);
  first.wake();
  EXPECT_FALSE(first.wait(sleeper).ok());
  EXPECT_FALSE(first.wait_unless_woken(sleeper).ok());
  auto started = first.start(command());
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.failure().kind, JobStartFailure::Kind::assign);
  // NOLINTEND(bugprone-use-after-move)
}

}  // namespace
}  // namespace dorv
