#include "platform/tools.h"

#include <string>

namespace dorv::platform {

// The interpreter from its fixed system location, so that no program of the
// same name earlier on the search path runs in its place.
Command tool_version_command(std::string_view tool) {
  Command command;
  command.program = "/bin/sh";
  command.arguments = {"-c", "exec \"$0\" --version", std::string(tool)};
  return command;
}

// The system's tools are found on the search path like any other program.
std::string system_program(std::string_view name) { return std::string(name); }

const GitSource git_source = GitSource::system_packages;

// WebKitGTK is linked into the program.
const bool webview_runtime_is_built_in = true;

}  // namespace dorv::platform
