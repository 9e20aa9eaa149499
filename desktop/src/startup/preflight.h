// What the shell checks before and around the main window: the web view
// runtime, Node.js, Git and Claude Code.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/shell.h"

namespace dorv {

enum class RuntimePresence { present, missing };

RuntimePresence check_webview_runtime();

// Looks for the runtime's registration through the program "reg".
RuntimePresence find_registered_webview_runtime();

// Reading of one "reg query … /v pv" answer: true when it names a usable
// version.
bool registration_names_version(std::string_view reg_output);

// Opens the runtime's download page and explains what to install.
void report_missing_runtime(platform::AppHandle app);

// Success, or the text that ends the start.
Status check_node();

// True when `tool --version` ran and exited with code 0.
bool tool_present(std::string_view tool);

// Warns once about a missing Git or Claude Code.
void check_tools(platform::AppHandle app);

}  // namespace dorv
