// Message boxes and the folder picker, shown by the UI thread for a
// background thread that waits for the answer. No nested main loops: each
// dialog hands its answer over from its own response, so several can be
// open at once, be answered in any order, and never hold up an exit.
#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "platform/shell.h"

namespace dorv::platform {

// Callable from any thread but the UI thread, which must not wait for them.
std::future<MessageAnswer> ask_message(std::string title, std::string text, MessageIcon icon,
                                       MessageButtons buttons);

// The same box for the UI thread itself, which cannot wait: `answered`
// comes later, on the UI thread, once (dismissed when the box goes away
// without an answer).
void show_message_then(const std::string& title, const std::string& text, MessageIcon icon,
                       MessageButtons buttons, std::function<void(MessageAnswer)> answered);

// The chosen folder (an empty path when the choice is not a local folder),
// or nothing when the person cancelled.
std::future<std::optional<std::filesystem::path>> ask_folder(std::string title);

}  // namespace dorv::platform
