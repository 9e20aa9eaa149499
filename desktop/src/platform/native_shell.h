// What each edition's shell gives the one application-setup sequence
// (platform/application.cpp): its own implementation of the Shell seam, a way
// onto its UI thread, and its event loop. Only the platform layer sees this.
#pragma once

#include <functional>
#include <string>

#include "common/result.h"
#include "platform/own_origin.h"
#include "platform/shell.h"

namespace dorv::platform {

// Defined by each edition; lives as long as the process.
struct NativeShell;

// Opens the display, or what stands for it. Error text: what failed.
Result<NativeShell*> open_native_shell(const ShellIdentity& identity, OwnPageSource own_pages);

Shell& shell_of(NativeShell& native);

// Queues `work` for the UI thread; callable from any thread.
void post_to_ui_thread(NativeShell& native, std::function<void()> work);

// A second instance's permission to take the focus, for the next focus request.
void remember_activation_token(NativeShell& native, std::string token);

// Runs the event loop on the calling thread, `first` as it starts, and ends
// the process with the exit code asked for.
[[noreturn]] void run_event_loop(NativeShell& native, std::function<void()> first);

}  // namespace dorv::platform
