// The outside tools the shell looks for, the platform's way.
#pragma once

#include <string>
#include <string_view>

#include "platform/process.h"

namespace dorv::platform {

// Runs `tool --version` through the platform's command interpreter, so that
// the interpreter's own search finds the tool; the name is passed as an
// argument, never spliced into a command line.
Command tool_version_command(std::string_view tool);

// The program to start for one of the system's own tools ("reg", "cmd"):
// where the system keeps it, when the platform has such a place.
std::string system_program(std::string_view name);

// Where a person gets Git on this system, for the missing-Git warning to say.
enum class GitSource { system_packages, git_for_windows };
extern const GitSource git_source;

// True when the web view runtime is part of the program itself, so that there
// is nothing to look for at start.
extern const bool webview_runtime_is_built_in;

}  // namespace dorv::platform
