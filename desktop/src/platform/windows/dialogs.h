// Message boxes and the folder picker, shown by the background thread that
// asks for them: each runs its own loop on that thread, so the UI thread's
// loop never waits.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell.h"

namespace dorv::platform {

MessageAnswer ask_message(const std::string& title, std::string_view text, MessageIcon icon,
                          MessageButtons buttons);

// The chosen folder, or nothing when the person cancelled.
std::optional<std::filesystem::path> ask_folder(std::string_view title);

}  // namespace dorv::platform
