// The one web permission the main window grants its pages, notifications,
// and what follows from it; and what it answers for the other kinds. On the
// UI thread only.
#pragma once

// windows.h before every other system header.
#include "platform/windows/webview2.h"

#include "platform/shell.h"

namespace dorv::platform {

// From now on the view's permission requests are answered by the window's
// rule (answer_permission in window_policy.h): notifications allowed for the
// pages that may notify and denied for every other, several automatic
// downloads allowed for those same pages, every other request left to the
// runtime as it comes. A notification of such a page is the runtime's own;
// shown while `window` is not in front, it makes the window flash until the
// person comes to it. `settings` outlives the view.
HRESULT answer_permissions(ICoreWebView2* view, HWND window, const WindowSettings& settings);

}  // namespace dorv::platform
