// The server job on Linux, with real processes: a keeper, servers that leave
// children and setsid grandchildren behind, and owners that die by SIGKILL.
#include "platform/job.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/paths.h"
#include "support/probe_report.h"
#include "support/processes.h"
#include "support/temp_folder.h"

extern char** environ;

namespace dorv::platform {
namespace {

using dorv::testing::process_ends;
using dorv::testing::process_gone;
using dorv::testing::TempFolder;
using ::testing::HasSubstr;

const std::filesystem::path tree_script = std::filesystem::path(DORV_TEST_FIXTURES) / "job" / "tree.sh";

std::filesystem::path built_program(const std::string& name) { return executable_folder().value() / name; }

// The pids the tree fixture writes once its whole family runs.
struct Tree {
  std::string server, child, grandchild;
};

std::optional<Tree> wait_for_tree(const std::filesystem::path& pids) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(pids)) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Tree tree;
  std::istringstream(dorv::testing::read_file(pids)) >> tree.server >> tree.child >> tree.grandchild;
  return tree;
}

void expect_running(const Tree& tree) {
  EXPECT_FALSE(process_gone(std::stol(tree.server)));
  EXPECT_FALSE(process_gone(std::stol(tree.child)));
  EXPECT_FALSE(process_gone(std::stol(tree.grandchild)));
}

void expect_all_end(const Tree& tree) {
  EXPECT_TRUE(process_ends(tree.server)) << "server " << tree.server;
  EXPECT_TRUE(process_ends(tree.child)) << "child " << tree.child;
  EXPECT_TRUE(process_ends(tree.grandchild)) << "setsid grandchild " << tree.grandchild;
}

// The processes whose parent is `pid`, with the given command name.
std::vector<std::string> children_named(long pid, const std::string& name) {
  std::vector<std::string> found;
  const auto tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream list(task.path() / "children");
    for (std::string child; list >> child;) {
      std::string comm;
      std::getline(std::ifstream("/proc/" + child + "/comm"), comm);
      if (comm == name) found.push_back(child);
    }
  }
  return found;
}

// The kernel cuts command names to 15 characters.
const std::string keeper_comm = std::string("dorv-desktop-job").substr(0, 15);

std::string only_keeper_of(long pid) {
  auto keepers = children_named(pid, keeper_comm);
  return keepers.size() == 1 ? keepers.front() : std::string();
}

// A child of the test itself, killed and reaped on every path.
class OwnedChild {
 public:
  explicit OwnedChild(std::vector<std::string> command) {
    std::vector<char*> arguments;
    arguments.reserve(command.size() + 1);
    for (auto& part : command) arguments.push_back(part.data());
    arguments.push_back(nullptr);
    if (posix_spawn(&pid_, arguments[0], nullptr, nullptr, arguments.data(), environ) != 0) pid_ = -1;
  }
  OwnedChild(const OwnedChild&) = delete;
  OwnedChild& operator=(const OwnedChild&) = delete;
  ~OwnedChild() { kill_and_reap(); }

  pid_t pid() const { return pid_; }
  void kill_and_reap() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

class LinuxJobTest : public ::testing::Test {
 protected:
  Command command(std::string program, std::vector<std::string> arguments) const {
    Command result;
    result.program = std::move(program);
    result.arguments = std::move(arguments);
    result.standard_output = &null_device_;
    result.standard_error = &null_device_;
    return result;
  }
  Command shell(const std::string& script) const { return command("sh", {"-c", script}); }

  ServerJob create_job() {
    auto job = ServerJob::create();
    EXPECT_TRUE(job.ok()) << (job ? "" : error_text(job));
    return std::move(job).value();
  }

  JobProcess start(ServerJob& job, const Command& process) {
    auto started = job.start(process);
    EXPECT_TRUE(started.ok()) << (started ? "" : started.failure().description);
    return started ? started.value() : JobProcess{};
  }

  File null_device_ = open_null_device().value();
  TempFolder folder_;
};

TEST_F(LinuxJobTest, ClosingTheJobEndsTheServerItsChildAndItsSetsidGrandchild) {
  std::optional<ServerJob> job = create_job();
  start(*job, command("sh", {tree_script.string(), (folder_ / "pids").string()}));
  auto tree = wait_for_tree(folder_ / "pids");
  ASSERT_TRUE(tree);
  expect_running(*tree);

  const std::string keeper = only_keeper_of(getpid());
  ASSERT_FALSE(keeper.empty());
  job.reset();

  expect_all_end(*tree);
  // The destructor reaped the keeper: not even a zombie is left.
  EXPECT_TRUE(children_named(getpid(), keeper_comm).empty());
  EXPECT_TRUE(process_gone(std::stol(keeper)));
}

TEST_F(LinuxJobTest, TheWholeTreeEndsWhenTheJobsOwnerIsKilled) {
  const auto pids = folder_ / "pids";
  OwnedChild owner({built_program("job_owner").string(), "sh", tree_script.string(), pids.string()});
  ASSERT_GT(owner.pid(), 0);
  auto tree = wait_for_tree(pids);
  ASSERT_TRUE(tree);
  expect_running(*tree);
  const std::string keeper = only_keeper_of(owner.pid());
  ASSERT_FALSE(keeper.empty());

  owner.kill_and_reap();

  expect_all_end(*tree);
  EXPECT_TRUE(process_ends(keeper));
}

// Ends by signal, in any order; exit codes are the shared tests' own.
TEST_F(LinuxJobTest, WaitGivesAServerEndedBySignal128PlusItsNumber) {
  struct Case {
    const char* script;
    ExitCode expected;
  };
  const Case cases[] = {
      {"kill -KILL $$", 128 + 9},
      {"kill -TERM $$", 128 + 15},
      // The keeper ignores these for itself; its servers must not.
      {"kill -HUP $$", 128 + 1},
      {"kill -INT $$", 128 + 2},
      {"kill -PIPE $$", 128 + 13},
  };
  ServerJob job = create_job();
  std::vector<JobProcess> processes;
  for (const auto& each : cases) processes.push_back(start(job, shell(each.script)));

  for (std::size_t i = std::size(cases); i-- > 0;) {
    auto code = job.wait(processes[i]);
    ASSERT_TRUE(code.ok()) << cases[i].script << ": " << error_text(code);
    EXPECT_EQ(code.value(), cases[i].expected) << cases[i].script;
  }
}

// As in a run: the watcher waits in the job while the close flow's note that
// the server was asked to stop goes to the keeper on the same socket and a
// lost window wakes the job, each from a thread of its own. The wait ends
// woken, and the keeper, which took every note, serves on.
TEST_F(LinuxJobTest, AWaitWokenWhileOtherThreadsNoteTheStopLeavesTheJobWhole) {
  using namespace std::chrono_literals;
  ServerJob job = create_job();
  job.stop_server_when_shell_ends(1, "POST /api/encerrar HTTP/1.1\r\n\r\n");
  const JobProcess sleeper = start(job, command("sleep", {"600"}));
  std::thread noter([] {
    for (int i = 0; i < 200; ++i) note_server_stop_asked();
  });
  std::thread waker([&job] {
    std::this_thread::sleep_for(100ms);
    job.wake();
  });
  const auto ended = job.wait_unless_woken(sleeper);
  noter.join();
  waker.join();
  ASSERT_TRUE(ended.ok()) << error_text(ended);
  EXPECT_EQ(ended->kind, WaitEnd::Kind::woken);

  job.terminate(sleeper);
  auto code = job.wait(sleeper);
  ASSERT_TRUE(code.ok()) << error_text(code);
  EXPECT_EQ(code.value(), 128 + SIGKILL);
  code = job.wait(start(job, shell("exit 7")));
  ASSERT_TRUE(code.ok()) << error_text(code);
  EXPECT_EQ(code.value(), 7);
}

TEST_F(LinuxJobTest, AMissingProgramIsNamedInTheSystemsWords) {
  ServerJob job = create_job();
  EXPECT_EQ(job.start(command("dorv-no-such-program", {})).failure().description,
            "No such file or directory");
}

TEST_F(LinuxJobTest, TheServerGetsItsFolderItsEnvironmentANullStdinAndNoOtherDescriptor) {
  // Left inheritable on purpose: neither the keeper nor the server may get it.
  const int careless = open("/dev/null", O_RDONLY);
  ASSERT_GE(careless, 0);
  ServerJob job = create_job();
  auto pipe = make_pipe();
  ASSERT_TRUE(pipe.ok());
  Command probe = command(built_program("job_probe").string(), {"DORV_JOB_PROBE"});
  probe.working_folder = folder_.path();
  probe.environment = Environment::current();
  probe.environment->set("DORV_JOB_PROBE", "valor ç");
  probe.standard_output = &pipe->write;

  JobProcess process = start(job, probe);
  close(careless);
  pipe->write.close();
  const std::string report = testing::read_to_end(pipe->read);
  auto code = job.wait(process);
  ASSERT_TRUE(code.ok()) << error_text(code);
  EXPECT_EQ(code.value(), 0);

  testing::expect_clean_start(report, folder_.path());
}

TEST_F(LinuxJobTest, AJobMovedOverAnotherClosesTheOthersKeeper) {
  ServerJob first = create_job();
  ServerJob second = create_job();
  ASSERT_EQ(children_named(getpid(), keeper_comm).size(), 2u);
  second = std::move(first);
  EXPECT_EQ(children_named(getpid(), keeper_comm).size(), 1u);
}

TEST_F(LinuxJobTest, AKilledKeeperMakesStartAnAssignFailure) {
  ServerJob job = create_job();
  const std::string keeper = only_keeper_of(getpid());
  ASSERT_FALSE(keeper.empty());

  kill(std::stoi(keeper), SIGKILL);

  auto started = job.start(shell("exit 0"));
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.failure().kind, JobStartFailure::Kind::assign);
  EXPECT_TRUE(children_named(getpid(), keeper_comm).empty()) << "the dead keeper was reaped";
}

// The kernel short of memory, or a person with a task manager, may kill the
// keeper itself: its servers must not live on without it.
TEST_F(LinuxJobTest, AKilledKeepersServerAndTheServersChildEndWhenTheJobHearsOfIt) {
  ServerJob job = create_job();
  JobProcess server = start(job, command("sh", {tree_script.string(), (folder_ / "pids").string()}));
  auto tree = wait_for_tree(folder_ / "pids");
  ASSERT_TRUE(tree);
  const std::string keeper = only_keeper_of(getpid());
  ASSERT_FALSE(keeper.empty());

  kill(std::stoi(keeper), SIGKILL);

  EXPECT_FALSE(job.wait(server).ok());
  EXPECT_TRUE(process_ends(tree->server, std::chrono::seconds(10))) << "server " << tree->server;
  EXPECT_TRUE(process_ends(tree->child, std::chrono::seconds(10))) << "child " << tree->child;
  kill(std::stoi(tree->grandchild), SIGKILL);  // left its group: beyond reach
}

// A server that cannot die yet, as in an uninterruptible wait on a hung file
// system: a tracer holding it at its exit stop does the same to the keeper's
// wait, for as long as the tracer likes.
class HeldAtExit {
 public:
  explicit HeldAtExit(pid_t pid) : pid_(pid) {
    // ptrace takes the options where its data pointer goes.
    held_ = ptrace(PTRACE_SEIZE, pid, nullptr,
                   reinterpret_cast<void*>(PTRACE_O_TRACEEXIT)) == 0;  // NOLINT(performance-no-int-to-ptr)
  }
  HeldAtExit(const HeldAtExit&) = delete;
  HeldAtExit& operator=(const HeldAtExit&) = delete;
  ~HeldAtExit() { release(); }

  bool held() const { return held_; }
  void release() {
    if (!held_) return;
    ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
    held_ = false;
  }

 private:
  pid_t pid_;
  bool held_ = false;
};

TEST_F(LinuxJobTest, EndingEverythingGivesUpOnAServerThatCannotDieAndTheJobServesOn) {
  using namespace std::chrono_literals;
  ServerJob job = create_job();
  JobProcess stuck = start(job, command("sleep", {"600"}));
  HeldAtExit hold(static_cast<pid_t>(stuck.id));
  if (!hold.held()) GTEST_SKIP() << "this machine does not let the test trace its own processes";

  auto ended = std::async(std::launch::async, [&job] { job.end_all_processes(); });
  const bool gave_up = ended.wait_for(60s) == std::future_status::ready;
  hold.release();  // whatever happened, let the wait go on
  ended.wait();

  EXPECT_TRUE(gave_up) << "ending everything waited for the stuck server with no limit";
  auto code = job.wait(start(job, shell("exit 5")));
  ASSERT_TRUE(code.ok()) << error_text(code);
  EXPECT_EQ(code.value(), 5);
  EXPECT_TRUE(process_ends(std::to_string(stuck.id)));
}

// The session's end signals the shell and the keeper at once: the shell's
// end, not the keeper's signals, says when the servers go.
TEST_F(LinuxJobTest, TerminalAndSessionSignalsDoNotStopTheKeeper) {
  ServerJob job = create_job();
  JobProcess sleeper = start(job, command("sleep", {"600"}));
  const std::string keeper = only_keeper_of(getpid());
  ASSERT_FALSE(keeper.empty());
  EXPECT_NE(getpgid(std::stoi(keeper)), getpgrp()) << "the keeper has its own process group";

  for (int signal_number : {SIGINT, SIGHUP, SIGTERM, SIGPIPE}) kill(std::stoi(keeper), signal_number);

  auto code = job.wait(start(job, shell("exit 6")));
  ASSERT_TRUE(code.ok()) << error_text(code);
  EXPECT_EQ(code.value(), 6);
  EXPECT_FALSE(process_gone(sleeper.id)) << "a signal to the keeper ended its server";
}

}  // namespace
}  // namespace dorv::platform
