// The job keeper when its shell ends, with real processes: an owner that
// stands in for the shell (stop_owner), a server that records the requests
// it gets (stop_listener), and owners that end by SIGKILL, by the session's
// SIGTERM, or after closing their job.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/folder_lock.h"
#include "platform/paths.h"
#include "supervisor/control.h"
#include "support/processes.h"
#include "support/temp_folder.h"

extern char** environ;

namespace dorv::platform {
namespace {

using namespace std::chrono_literals;
using dorv::testing::process_ends;
using dorv::testing::TempFolder;

std::filesystem::path built_program(const std::string& name) { return executable_folder().value() / name; }

// The kernel cuts command names to 15 characters.
const std::string keeper_comm = std::string("dorv-desktop-job").substr(0, 15);

std::string keeper_of(pid_t owner) {
  std::string found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(owner) + "/task")) {
    std::ifstream list(task.path() / "children");
    for (std::string child; list >> child;) {
      std::string comm;
      std::getline(std::ifstream("/proc/" + child + "/comm"), comm);
      if (comm == keeper_comm) found = child;
    }
  }
  return found;
}

// The owner, a child of the test, with its standard output on a pipe;
// killed and reaped on every path.
class Owner {
 public:
  explicit Owner(std::vector<std::string> command) {
    auto output = make_pipe();
    if (!output) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, static_cast<int>(output->write.native()), STDOUT_FILENO);
    std::vector<char*> arguments;
    arguments.reserve(command.size() + 1);
    for (auto& part : command) arguments.push_back(part.data());
    arguments.push_back(nullptr);
    if (posix_spawn(&pid_, arguments[0], &actions, nullptr, arguments.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    output->write.close();
    output_ = std::move(output->read);
  }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  ~Owner() { end(SIGKILL); }

  pid_t pid() const { return pid_; }

  // What it printed up to its first line's end; empty when it ended first.
  std::string first_line() {
    std::string line;
    char byte = 0;
    while (line.find('\n') == std::string::npos && read(static_cast<int>(output_.native()), &byte, 1) == 1) {
      line += byte;
    }
    return line;
  }

  void end(int signal_number) {
    if (pid_ <= 0) return;
    kill(pid_, signal_number);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  File output_;
};

// How the owner goes: killed, or signalled by the session's end with its
// keeper, as systemd signals every process of a session at once.
enum class OwnerEnd { killed, session_end };

struct Case {
  const char* name;
  const char* owner_case;  // stop_owner's
  const char* server_then;  // stop_listener's
  OwnerEnd end;
  bool asked_to_stop;  // the keeper sends the shell's request
  bool ends_by_itself;  // the server had the time to end on its own
};

TEST(KeeperTest, AShellThatEndsWithoutClosingItsJobHasTheServerAskedToStopUnlessItAskedItself) {
  const Case cases[] = {
      {"armed, owner killed", "armed", "ends", OwnerEnd::killed, true, true},
      {"armed, the session's signals", "armed", "ends", OwnerEnd::session_end, true, true},
      {"armed, a server that does not end", "armed", "stays", OwnerEnd::killed, true, false},
      {"asked already", "asked", "ends", OwnerEnd::killed, false, false},
      {"job closed", "closed", "ends", OwnerEnd::killed, false, false},
      {"never armed", "unarmed", "ends", OwnerEnd::killed, false, false},
      {"armed, the port's socket another user's", "armed", "stranger", OwnerEnd::killed, false, false},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    if (std::string_view(each.server_then) == "stranger" && getuid() != 0) continue;  // needs root
    TempFolder folder;
    // Where the other user's server records what it got.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    const auto lock_file = folder / "lock";
    Owner owner({built_program("stop_owner").string(), each.owner_case, lock_file.string(),
                 built_program("stop_listener").string(), folder.path().string(), each.server_then});
    ASSERT_GT(owner.pid(), 0);
    std::istringstream ready(owner.first_line());
    std::string word;
    int port = 0;
    std::string server;
    ASSERT_TRUE(ready >> word >> port >> server && word == "ready") << "the owner did not set up its job";
    // A closed job's keeper is gone already.
    const std::string keeper = keeper_of(owner.pid());
    ASSERT_NE(keeper.empty(), std::string_view(each.owner_case) != "closed");

    if (each.end == OwnerEnd::session_end) {
      owner.end(SIGTERM);
      for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) kill(std::stoi(keeper), signal_number);
    } else {
      owner.end(SIGKILL);
    }

    EXPECT_TRUE(process_ends(server, 20s)) << "server " << server;
    if (!keeper.empty()) {
      EXPECT_TRUE(process_ends(keeper, 20s)) << "keeper " << keeper;
    }
    const std::string request = testing::read_file(folder / "request");
    if (each.asked_to_stop) {
      EXPECT_EQ(request,
                control_request_text(static_cast<std::uint16_t>(port), "token", "POST", "/api/encerrar"));
    } else {
      EXPECT_EQ(request, "");
    }
    EXPECT_EQ(std::filesystem::exists(folder / "ended"), each.ends_by_itself);
    EXPECT_TRUE(lock_folder(lock_file, 0ms)) << "the lock outlived the keeper";
    if (!dorv::testing::process_gone(std::stol(server))) kill(std::stoi(server), SIGKILL);
  }
}

// The shell's copy of the lock goes with the shell; the keeper's stays until
// the keeper ends. A keeper held stopped shows it without a race: the lock
// is still taken while it cannot even ask the server, and free once it has
// gone on and ended.
TEST(KeeperTest, TheLockHandedToTheJobIsHeldUntilTheKeeperHasEnded) {
  TempFolder folder;
  const auto lock_file = folder / "lock";
  Owner owner({built_program("stop_owner").string(), "armed", lock_file.string(),
               built_program("stop_listener").string(), folder.path().string(), "stays"});
  ASSERT_GT(owner.pid(), 0);
  ASSERT_EQ(owner.first_line().rfind("ready ", 0), 0u);
  const std::string keeper = keeper_of(owner.pid());
  ASSERT_FALSE(keeper.empty());

  kill(std::stoi(keeper), SIGSTOP);
  owner.end(SIGKILL);
  auto taken = lock_folder(lock_file, 0ms);
  kill(std::stoi(keeper), SIGCONT);
  ASSERT_FALSE(taken) << "the lock went with the shell";
  EXPECT_EQ(taken.failure().kind, FolderLockFailure::Kind::held);

  EXPECT_TRUE(lock_folder(lock_file, 30s));
  EXPECT_TRUE(process_ends(keeper, 20s));
  EXPECT_FALSE(testing::read_file(folder / "request").empty()) << "the keeper did not ask the server";
}

}  // namespace
}  // namespace dorv::platform
