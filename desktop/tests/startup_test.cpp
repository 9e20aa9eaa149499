// The startup sequence with a stand-in for the person at the screen and a
// real stand-in server.
#include "startup/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/app_paths.h"
#include "support/processes.h"
#include "support/recording_shell.h"
#include "support/standin.h"
#include "support/temp_folder.h"

namespace dorv {
namespace {

using platform::MessageButtons;
using platform::MessageIcon;
using testing::RecordingShell;
using testing::TempFolder;

// The user's data folder lives in a temporary home for the whole run: the
// platform reads it once per process.
class TemporaryDataHome : public ::testing::Environment {
 public:
  // Runs before the first test, and so before the platform's one reading of the variable; setting
  // it in a fixture would be too late for a value already read.
  void SetUp() override { setenv("XDG_DATA_HOME", home_.path().c_str(), 1); }

 private:
  TempFolder home_;
};
// Registered while globals are initialised, ahead of the test run. The framework takes ownership
// of the object, so nothing here deletes it.
const auto* const data_home = ::testing::AddGlobalTestEnvironment(new TemporaryDataHome);

class StartupTest : public ::testing::Test {
 protected:
  // An answered import question, and Git and Claude Code present: the only
  // messages left are the ones a test is about.
  void SetUp() override {
    const auto data_folder = resolve_data_folder().value();
    std::filesystem::create_directories(data_folder);
    // The file's presence is the answer; its content is empty. The data folder is shared by all
    // tests of the run, so writing it again is harmless.
    testing::write_file(data_folder / ".migracao-recusada", "");
    for (const char* tool : {"git", "claude"}) {
      testing::write_file(tools_ / tool, "#!/bin/sh\nexit 0\n");
      std::filesystem::permissions(tools_ / tool, std::filesystem::perms::owner_all);
    }
    // The fake tools come first in the search, so they win over real ones, while the old path
    // behind them keeps the system's own commands reachable.
    setenv("PATH", (tools_.path().string() + ":" + old_path_).c_str(), 1);
  }

  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv("DORV_APP_DIR");
  }

  RecordingShell::Message only_message() {
    const auto messages = shell_.messages();
    EXPECT_EQ(messages.size(), 1u);
    // The size check does not stop the test, so an empty list yields a blank message instead of
    // reading a first element that is not there.
    return messages.empty() ? RecordingShell::Message{} : messages.front();
  }

  RecordingShell shell_;
  testing::StandinServer standin_;
  TempFolder scratch_;
  TempFolder tools_;
  // Read when the fixture is built, before SetUp changes PATH, so TearDown restores the real
  // value.
  std::string old_path_ = getenv("PATH");
};

TEST_F(StartupTest, StopsWhenTheServerEntryIsMissing) {
  // A folder under the entry's name must count as missing: checking only that the path exists
  // would let this case through.
  std::filesystem::create_directories(scratch_ / "entry-is-a-folder/src/backend/server.mjs");
  for (const auto& app_folder : {scratch_ / "empty", scratch_ / "entry-is-a-folder"}) {
    std::filesystem::create_directories(app_folder);
    setenv("DORV_APP_DIR", app_folder.c_str(), 1);
    // A shell of its own for each case, so the counts below start from zero.
    RecordingShell shell;
    run_startup(shell.handle());
    ASSERT_EQ(shell.messages().size(), 1u);
    const auto message = shell.messages().front();
    EXPECT_EQ(message.text, "src/backend/server.mjs não encontrado em " + app_folder.string() + ".");
    EXPECT_EQ(message.icon, MessageIcon::error);
    EXPECT_EQ(message.buttons, MessageButtons::ok);
    EXPECT_EQ(shell.exit_codes(), std::vector<int>{1});
    EXPECT_TRUE(shell.windows().empty());
    // Started as soon as the runtime is known to be there, before any check
    // that can fail.
    EXPECT_EQ(shell.web_engine_starts(), 1);
  }
}

// An empty application folder names no folder: the server entry is not
// looked for below the folder the program was started from, where anyone
// could have put one.
TEST_F(StartupTest, AnEmptyApplicationFolderRunsNothingFromTheCurrentFolder) {
  // A complete, working application is planted here, so the server would really run if the current
  // folder were searched.
  std::filesystem::copy(standin_.app(), scratch_ / "started-here", std::filesystem::copy_options::recursive);
  setenv("DORV_APP_DIR", "", 1);
  standin_.reports_port(4321);
  standin_.records_pid(scratch_ / "pid");
  const auto working_folder = std::filesystem::current_path();
  std::filesystem::current_path(scratch_ / "started-here");

  run_startup(shell_.handle());

  // Restored before the checks, because the current folder is shared by the whole process and
  // later tests would inherit it.
  std::filesystem::current_path(working_folder);
  EXPECT_EQ(only_message().text, "src/backend/server.mjs não encontrado em .");
  EXPECT_EQ(shell_.exit_codes(), std::vector<int>{1});
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "pid")) << "the planted server ran";
}

TEST_F(StartupTest, ReportsAFailedLaunch) {
  setenv("DORV_APP_DIR", standin_.app().c_str(), 1);
  standin_.then_exits(3);
  run_startup(shell_.handle());
  const auto log = resolve_data_folder().value() / "logs" / "node.err.log";
  EXPECT_EQ(only_message().text, "o servidor não ficou pronto em 15s. Veja " + log.string() + ".");
  EXPECT_EQ(shell_.exit_codes(), std::vector<int>{1});
}

TEST_F(StartupTest, AFailedWindowLeavesNoServerBehindTheMessage) {
  setenv("DORV_APP_DIR", standin_.app().c_str(), 1);
  standin_.reports_port(4321);
  standin_.records_pid(scratch_ / "pid");
  platform::WindowSettings asked;
  shell_.window_result = [&](const platform::WindowSettings& settings) {
    asked = settings;
    return Status(error("sem tela"));
  };
  bool server_gone_when_shown = false;
  shell_.answer = [&](const RecordingShell::Message&) {
    // Checked while the message is being shown. A check after run_startup() returns could not tell
    // whether the server ended before or after the person saw the text. The flag starts as false,
    // so a message that never appears fails the test too.
    server_gone_when_shown = testing::process_gone(std::stol(testing::read_file(scratch_ / "pid")));
    return platform::MessageAnswer::yes;
  };

  run_startup(shell_.handle());

  EXPECT_EQ(only_message().text, "não consegui abrir a janela: sem tela");
  EXPECT_TRUE(server_gone_when_shown);
  // The error code stands even though the message was answered with yes.
  EXPECT_EQ(shell_.exit_codes(), std::vector<int>{1});
  EXPECT_EQ(asked.label, "main");
  EXPECT_EQ(asked.title, "Dorv");
  EXPECT_EQ(asked.width, 1440);
  EXPECT_EQ(asked.height, 900);
  EXPECT_EQ(asked.minimum_width, 1024);
  EXPECT_EQ(asked.minimum_height, 720);
  EXPECT_TRUE(asked.maximized);
  EXPECT_THAT(asked.url, ::testing::MatchesRegex("http://127\\.0\\.0\\.1:4321/__entrada\\?k=[0-9a-f]{64}"));
}

// A data folder of another user's is not used: the first step that needs it
// says whose it is, and no server starts on it. Only root can give one away.
TEST_F(StartupTest, ADataFolderOfAnotherUserStopsTheStartNamingItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to user nobody needs root";
  const auto data_folder = resolve_data_folder().value();
  chmod(data_folder.c_str(), 0755);
  ASSERT_EQ(chown(data_folder.c_str(), 65534, 65534), 0);
  setenv("DORV_APP_DIR", standin_.app().c_str(), 1);
  standin_.reports_port(4321);
  standin_.records_pid(scratch_ / "pid");

  run_startup(shell_.handle());

  struct stat after {};
  stat(data_folder.c_str(), &after);
  ASSERT_EQ(chown(data_folder.c_str(), geteuid(), getegid()), 0);
  EXPECT_EQ(only_message().text, "não consegui criar a pasta de dados " + data_folder.string() +
                                     ": pertence a outro usuário (nobody)");
  EXPECT_EQ(shell_.exit_codes(), std::vector<int>{1});
  EXPECT_TRUE(shell_.windows().empty());
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "pid")) << "a server started";
  EXPECT_EQ(after.st_mode & 07777, 0755u);
}

TEST_F(StartupTest, AServerThatKeepsDyingEndsTheProgramWithTheWatchersText) {
  setenv("DORV_APP_DIR", standin_.app().c_str(), 1);
  standin_.reports_port(4321);
  // Unlike a failed launch, the server first reports its port, so startup gets as far as the
  // window and the deaths are left to the watcher. The code 1 set here is the one quoted in the
  // message.
  standin_.then_exits(1);

  run_startup(shell_.handle());

  const auto log = resolve_data_folder().value() / "logs" / "node.err.log";
  EXPECT_EQ(only_message().text,
            "O servidor do Dorv parou repetidamente (último código: 1). Veja " + log.string() + ".");
  // However often the server dies, the window is opened once and its close handler is registered
  // once.
  EXPECT_EQ(shell_.windows().size(), 1u);
  EXPECT_EQ(shell_.close_handlers(), 1u);
  EXPECT_EQ(shell_.scripts().size(), 3u);
  EXPECT_EQ(shell_.exit_codes(), std::vector<int>{1});
}

}  // namespace
}  // namespace dorv
