// The preflight checks through the system's own "reg" and "cmd".
#include "startup/preflight.h"

#include "platform/tools.h"
#include "support.h"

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

}  // namespace
}  // namespace dorv::windows_test
