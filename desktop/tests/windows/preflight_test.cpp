// The preflight checks through the system's own "reg" and "cmd".
#include "startup/preflight.h"

#include "platform/process.h"
#include "platform/tools.h"
#include "support.h"
#include "support/recording_shell.h"

namespace dorv::windows_test {
namespace {

const std::string runtime_key =
    "HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

int run_reg(const std::vector<std::string>& arguments) {
  platform::Command command;
  command.program = platform::system_program("reg");
  command.arguments = arguments;
  auto code = platform::run_and_wait(command);
  return code.ok() ? code.value() : -1;
}

TEST(RuntimeCheckTest, FollowsTheRegistrationInTheRegistry) {
  run_reg({"delete", runtime_key, "/f"});
  EXPECT_EQ(check_webview_runtime(), RuntimePresence::missing);

  ASSERT_EQ(run_reg({"add", runtime_key, "/v", "pv", "/t", "REG_SZ", "/d", "0.0.0.0", "/f"}), 0);
  EXPECT_EQ(check_webview_runtime(), RuntimePresence::missing) << "an uninstalled runtime leaves 0.0.0.0";

  ASSERT_EQ(run_reg({"add", runtime_key, "/v", "pv", "/t", "REG_SZ", "/d", "120.0.2210.91", "/f"}), 0);
  EXPECT_EQ(check_webview_runtime(), RuntimePresence::present);

  ASSERT_EQ(run_reg({"delete", runtime_key, "/f"}), 0);
  EXPECT_EQ(check_webview_runtime(), RuntimePresence::missing);
}

TEST(ToolDiscoveryTest, FindsABatchFileOnThePathThroughCmd) {
  TempFolder tools;
  std::ofstream(tools / "git.bat") << "@echo git version 2.43.0.windows.1\r\n@exit /b 0\r\n";
  std::ofstream(tools / "claude.bat") << "@exit /b 3\r\n";
  const auto path = platform::environment_variable("PATH").value_or("");
  const ScopedVariable search("PATH", utf8_of(tools.path()) + ";" + path);
  EXPECT_TRUE(tool_present("git"));
  EXPECT_FALSE(tool_present("claude")) << "a tool that fails counts as missing";
  EXPECT_FALSE(tool_present("dorv-no-such-tool"));
}

// Git comes from its own installer here, as the warning says.
TEST(ToolDiscoveryTest, TheMissingGitWarningSaysToInstallGitForWindows) {
  TempFolder tools;
  std::ofstream(tools / "claude.bat") << "@exit /b 0\r\n";
  const ScopedVariable search("PATH", utf8_of(tools.path()));
  testing::RecordingShell shell;
  check_tools(shell.handle());
  ASSERT_EQ(shell.messages().size(), 1u);
  EXPECT_EQ(shell.messages()[0].text,
            "Git não encontrado. As telas de alterações, commits e branches não vão funcionar. Instale o Git "
            "for Windows.");
}

// The process's current folder for the life of the value.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const std::filesystem::path& folder) { std::filesystem::current_path(folder); }
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;
  ~ScopedCurrentFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_ = std::filesystem::current_path();
};

// Started from a folder that holds programs of the names the shell asks for
// (Downloads, say), as the program starts: none of them runs, neither
// through cmd's search for a tool nor through process creation's search for
// a bare "node".
TEST(ToolDiscoveryTest, NothingPlantedInTheCurrentFolderRuns) {
  platform::keep_current_folder_out_of_program_search();
  TempFolder planted;
  TempFolder record;
  const ScopedVariable recording("PLANTED_RECORD", utf8_of(record / "ran.txt"));
  for (const char* tool : {"git", "claude"}) {
    std::ofstream(planted / (std::string(tool) + ".bat"))
        << "@echo " << tool << ".bat>>\"%PLANTED_RECORD%\"\r\n@exit /b 0\r\n";
  }
  std::filesystem::copy_file(built_program("planted"), planted / "node.exe");
  const ScopedCurrentFolder started_from(planted.path());

  EXPECT_FALSE(tool_present("git"));
  EXPECT_FALSE(tool_present("claude"));
  EXPECT_FALSE(check_node().ok());
  EXPECT_EQ(read_file(record / "ran.txt"), "") << "planted programs ran";
}

}  // namespace
}  // namespace dorv::windows_test
