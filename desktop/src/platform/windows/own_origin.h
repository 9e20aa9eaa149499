// The shell's own origin on WebView2, https://dorv.invalid/: a host that
// never resolves, whose every request the program answers with the page it
// makes for that path before anything would go out. On the UI thread only.
#pragma once

// windows.h before every other system header.
#include "platform/windows/webview2.h"

#include <string_view>

#include "platform/own_origin.h"

namespace dorv::platform {

// A page of the own origin that is never loaded: navigating to it is how
// the window lets a page run its leave-page handler before it closes.
inline constexpr std::string_view close_check_address = "https://dorv.invalid/fechar";

// Answers the view's requests to the own origin from now on; the responses
// are made in `environment`, the view's own.
HRESULT serve_own_origin(ICoreWebView2* view, ICoreWebView2Environment* environment, OwnPageSource own_pages);

}  // namespace dorv::platform
