// The preflight checks with stand-in programs on the search path.
#include "startup/preflight.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "config/app_paths.h"
#include "support/recording_shell.h"
#include "support/temp_folder.h"

namespace dorv {
namespace {

using testing::RecordingShell;
using testing::TempFolder;

// Sets an environment variable for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string value_line(const std::string& version) {
  return "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-"
         "00C3A9A7E4C5}\r\n"
         "    pv    REG_SZ    " +
         version + "\r\n\r\n";
}

TEST(RegistrationNamesVersion, ReadsTheValueLine) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {value_line("120.0.2210.91"), true},
      {"pv REG_SZ 1.2.3.4", true},
      {"\tpv\tREG_SZ\t9", true},
      {"\u00a0pv REG_SZ 9.0", true},
      {value_line("0.0.0.0"), false},
      {value_line(""), false},  // the last word is the type name
      {"pv", false},
      {"pv REG_SZ v1.0", false},
      {"  pv REG_SZ x\n  pv REG_SZ 1.0", false},  // the first pv line decides
      {"HKEY_CURRENT_USER\\x\n\n", false},
      {"", false},
  };
  for (const auto& [output, found] : cases) EXPECT_EQ(registration_names_version(output), found) << output;
}

class RuntimeRegistration : public ::testing::Test {
 protected:
  void answer(const std::string& view, const std::string& version) {
    testing::write_file(answers_ / view, value_line(version));
  }
  std::size_t queries() {
    const std::string calls = testing::read_file(answers_ / "calls");
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), '\n'));
  }

  TempFolder answers_;
  ScopedVariable answers_variable_{"REG_ANSWERS", answers_.path().string()};
  ScopedVariable path_{"PATH", std::string(DORV_TEST_FIXTURES) + "/reg:/usr/bin:/bin"};
};

TEST_F(RuntimeRegistration, FirstKeyWithAVersion) {
  answer("wow", "120.0.2210.91");
  EXPECT_EQ(find_registered_webview_runtime(), RuntimePresence::present);
  EXPECT_EQ(queries(), 1u);
  EXPECT_EQ(testing::read_file(answers_ / "calls"),
            "query HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\"
            "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5} /v pv\n");
}

TEST_F(RuntimeRegistration, ARemovedRuntimeLeavesZerosBehind) {
  answer("wow", "0.0.0.0");
  answer("machine", "121.0.1.2");
  EXPECT_EQ(find_registered_webview_runtime(), RuntimePresence::present);
  EXPECT_EQ(queries(), 2u);
}

TEST_F(RuntimeRegistration, EmptyValuesAndNoKeysAreMissing) {
  answer("wow", "");
  EXPECT_EQ(find_registered_webview_runtime(), RuntimePresence::missing);
  EXPECT_EQ(queries(), 3u);
}

TEST_F(RuntimeRegistration, InstalledForTheUserOnly) {
  answer("user", "122.0.0.1");
  EXPECT_EQ(find_registered_webview_runtime(), RuntimePresence::present);
  EXPECT_EQ(queries(), 3u);
}

TEST(RuntimeCheck, WithoutTheRegistryToolTheRuntimeIsMissing) {
  TempFolder empty;
  ScopedVariable path("PATH", empty.path().string());
  EXPECT_EQ(find_registered_webview_runtime(), RuntimePresence::missing);
}

TEST(RuntimeCheck, TheBuiltInWebViewIsAlwaysPresent) {
  TempFolder empty;
  ScopedVariable path("PATH", empty.path().string());
  EXPECT_EQ(check_webview_runtime(), RuntimePresence::present);
}

TEST(RuntimeCheck, MissingRuntimeOpensTheDownloadPageAndExplains) {
  RecordingShell shell;
  report_missing_runtime(shell.handle());
  const std::string page = "https://developer.microsoft.com/microsoft-edge/webview2/";
  EXPECT_EQ(shell.opened_in_browser(), std::vector<std::string>{page});
  ASSERT_EQ(shell.messages().size(), 1u);
  EXPECT_EQ(shell.messages()[0].text,
            "O Dorv precisa do Microsoft Edge WebView2 Runtime, que não foi encontrado neste computador.\n\n"
            "Abri a página de download no seu navegador (" +
                page + "). Instale o \"Evergreen Standalone Installer\" e abra o Dorv de novo.");
  EXPECT_EQ(shell.messages()[0].icon, platform::MessageIcon::error);
}

const std::string git_text =
    "Git não encontrado. As telas de alterações, commits e branches não vão funcionar. Instale o Git "
    "pelo gerenciador de pacotes do sistema (por exemplo: sudo apt install git).";
const std::string claude_text =
    "Claude Code não encontrado. O chat com o Claude não vai funcionar. Instale o Claude Code e faça "
    "login (comando `claude`).";

TEST(CheckTools, OneWarningForWhatIsMissing) {
  struct Case {
    std::map<std::string, int> tools;  // name → exit code of --version
    std::optional<std::string> warning;
  };
  const std::vector<Case> cases = {
      {{{"git", 0}, {"claude", 0}}, std::nullopt},
      {{{"claude", 0}}, git_text},
      {{{"git", 0}}, claude_text},
      {{}, git_text + "\n\n" + claude_text},
      {{{"git", 1}, {"claude", 0}}, git_text},
  };
  for (const auto& c : cases) {
    TempFolder bin;
    for (const auto& [name, code] : c.tools) {
      testing::write_file(bin / name,
                          "#!/bin/sh\n[ \"$1\" = --version ] || exit 9\nexit " + std::to_string(code) + "\n");
      std::filesystem::permissions(bin / name, std::filesystem::perms::owner_all);
    }
    ScopedVariable path("PATH", bin.path().string());
    RecordingShell shell;
    check_tools(shell.handle());
    const auto messages = shell.messages();
    if (!c.warning) {
      EXPECT_TRUE(messages.empty());
      continue;
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, *c.warning);
    EXPECT_EQ(messages[0].icon, platform::MessageIcon::warning);
    EXPECT_EQ(messages[0].buttons, platform::MessageButtons::ok);
  }
}

TEST(CheckTools, AToolNameIsNeverCommandText) {
  TempFolder bin;
  ScopedVariable path("PATH", bin.path().string());
  EXPECT_FALSE(tool_present("git; touch " + (bin / "injected").string()));
  EXPECT_FALSE(std::filesystem::exists(bin / "injected"));
}

// The resource folder is written once per process, so the case without a
// bundled Node.js comes first.
TEST(CheckNode, TheTextDependsOnABundledNode) {
  ScopedVariable empty_node("DORV_NODE", "");
  EXPECT_EQ(error_text(check_node()),
            "Node.js não encontrado. Instale o Node 20 ou superior (ou defina DORV_NODE).");

  TempFolder resources;
  std::filesystem::create_directories(resources / "node");  // without the executable in it
  set_resource_folder(resources.path());
  EXPECT_EQ(error_text(check_node()),
            "O Node embutido no Dorv não pôde ser executado. A instalação parece incompleta ou foi "
            "bloqueada pelo antivírus: reinstale o Dorv.");
  {
    ScopedVariable unset_node("DORV_NODE", "node");
    EXPECT_TRUE(check_node().ok());  // the bundled folder has no node: the one on the path runs
  }
}

}  // namespace
}  // namespace dorv
