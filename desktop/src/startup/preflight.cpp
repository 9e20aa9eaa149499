#include "startup/preflight.h"

#include <array>
#include <vector>

#include "common/text.h"
#include "config/app_paths.h"
#include "platform/process.h"
#include "platform/tools.h"

namespace dorv {
namespace {

constexpr std::string_view runtime_client = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr std::array<std::string_view, 3> runtime_keys = {
    "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\",
    "HKLM\\SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\",
    "HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\",
};
constexpr std::string_view runtime_download_page = "https://developer.microsoft.com/microsoft-edge/webview2/";

// The sentence of the missing-Git warning that says how to install Git here.
std::string_view git_install_hint(platform::GitSource source) {
  switch (source) {
    case platform::GitSource::system_packages:
      return "Instale o Git pelo gerenciador de pacotes do sistema (por exemplo: sudo apt install git).";
    case platform::GitSource::git_for_windows:
      return "Instale o Git for Windows.";
  }
  return {};
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

RuntimePresence check_webview_runtime() {
  if (platform::webview_runtime_is_built_in) return RuntimePresence::present;
  return find_registered_webview_runtime();
}

RuntimePresence find_registered_webview_runtime() {
  for (const std::string_view key : runtime_keys) {
    platform::Command query;
    query.program = platform::system_program("reg");
    query.arguments = {"query", std::string(key) + std::string(runtime_client), "/v", "pv"};
    const auto answer = platform::run_and_capture(query);
    if (!answer) return RuntimePresence::missing;
    if (registration_names_version(replace_invalid_utf8(answer->standard_output))) {
      return RuntimePresence::present;
    }
  }
  return RuntimePresence::missing;
}

bool registration_names_version(std::string_view reg_output) {
  for (const std::string_view line : split_lines(reg_output)) {
    // The line, less its leading white space, begins with "pv" exactly when
    // its first word does.
    const auto words = split_unicode_whitespace(line);
    if (words.empty() || !words.front().starts_with("pv")) continue;
    const std::string_view version = words.back();
    return version != "0.0.0.0" && version != "pv" && version.front() >= '0' && version.front() <= '9';
  }
  return false;
}

void report_missing_runtime(platform::AppHandle app) {
  app->open_in_browser(std::string(runtime_download_page));
  app->show_message(
      "O Dorv precisa do Microsoft Edge WebView2 Runtime, que não foi encontrado neste computador.\n\n"
      "Abri a página de download no seu navegador (" +
          std::string(runtime_download_page) +
          "). Instale o \"Evergreen Standalone Installer\" e abra o Dorv de novo.",
      platform::MessageIcon::error, platform::MessageButtons::ok);
}

Status check_node() {
  platform::Command version;
  version.program = resolve_node_program();
  version.arguments = {"--version"};
  const auto ran = platform::run_and_wait(version);
  if (ran && ran.value() == 0) return Ok{};
  if (resource_path("node")) {
    return error(
        "O Node embutido no Dorv não pôde ser executado. A instalação parece incompleta ou foi "
        "bloqueada pelo antivírus: reinstale o Dorv.");
  }
  return error("Node.js não encontrado. Instale o Node 20 ou superior (ou defina DORV_NODE).");
}

bool tool_present(std::string_view tool) {
  const auto ran = platform::run_and_wait(platform::tool_version_command(tool));
  return ran && ran.value() == 0;
}

void check_tools(platform::AppHandle app) {
  std::vector<std::string> warnings;
  if (!tool_present("git")) {
    warnings.push_back("Git não encontrado. As telas de alterações, commits e branches não vão funcionar. " +
                       std::string(git_install_hint(platform::git_source)));
  }
  if (!tool_present("claude")) {
    warnings.push_back(
        "Claude Code não encontrado. O chat com o Claude não vai funcionar. Instale o Claude Code e "
        "faça login (comando `claude`).");
  }
  if (warnings.empty()) return;
  std::string text = warnings.front();
  for (std::size_t i = 1; i < warnings.size(); ++i) text += "\n\n" + warnings[i];
  app->show_message(text, platform::MessageIcon::warning, platform::MessageButtons::ok);
}

}  // namespace dorv
