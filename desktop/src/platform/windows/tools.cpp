#include "platform/tools.h"

#include <string>

#include "platform/paths.h"
#include "platform/windows/win32.h"

namespace dorv::platform {

// From the system folder by its full path: a bare "cmd" would also be looked
// for in the current folder and the program's own, where a planted cmd.exe
// could run instead. It runs in the program's folder, not the one the
// program was started from: cmd looks for the tool in its current folder
// first, where a planted git.bat would otherwise run.
Command tool_version_command(std::string_view tool) {
  Command command;
  command.program = system_program("cmd");
  command.arguments = {"/C", std::string(tool), "--version"};
  auto folder = executable_folder();
  command.working_folder = folder ? std::move(folder.value()) : std::filesystem::path(win32::system_folder());
  return command;
}

std::string system_program(std::string_view name) {
  return win32::utf8(win32::system_folder()) + "\\" + std::string(name) + ".exe";
}

const GitSource git_source = GitSource::git_for_windows;

// WebView2 is not part of the program: whether it is installed is read from
// the registry.
const bool webview_runtime_is_built_in = false;

}  // namespace dorv::platform
