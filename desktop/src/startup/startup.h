// The startup sequence: from a running shell to the main window on a ready
// local server.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/shell.h"

namespace dorv {

// Runs on the startup thread until the end of the shell's run.
void run_startup(platform::AppHandle app);

// Shows `text` in an error message box, waits for the user, then asks the
// application to exit with code 1.
void fail_startup(platform::AppHandle app, std::string_view text);

// The folder that holds the local server's files; may be the empty path.
std::filesystem::path resolve_app_folder();

}  // namespace dorv
