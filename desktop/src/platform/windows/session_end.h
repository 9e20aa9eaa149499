// The end of the person's session (logout, shutdown, restart) as Windows
// tells it: WM_QUERYENDSESSION, then WM_ENDSESSION, sent to every top-level
// window and never to a message-only one. The main window hears them for the
// shell, which answers for the whole program (shell.cpp).
#pragma once

// windows.h before every other system header.
#include "platform/windows/win32.h"

#include <optional>

namespace dorv::platform {

// What a top-level window of the UI thread answers to WM_QUERYENDSESSION or
// WM_ENDSESSION. Nothing for any other message, and nothing until the shell
// intercepts the session's end: the window's default then lets the session
// end, and the process with it. A WM_ENDSESSION that ends the session never
// returns: the process ends first.
std::optional<LRESULT> answer_session_end(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace dorv::platform
