// Downloads saved where the person says, in the system's Save As dialog,
// as on Linux. On the UI thread only.
#pragma once

// windows.h before every other system header.
#include "platform/windows/webview2.h"

#include <string>

namespace dorv::platform {

// From now on every download the view starts asks where to save it, with
// the dialog titled `title` and owned by `owner`, on a thread `ask_aside`
// gives it; a download the person gives no place is cancelled.
HRESULT save_downloads(ICoreWebView2* view, HWND owner, const std::string& title, const AskAside& ask_aside);

}  // namespace dorv::platform
