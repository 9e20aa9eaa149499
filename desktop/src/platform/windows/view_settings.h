// What the main window's web view is told before its first page, and the
// runtime's reports read in the web view base's terms (web_view_base.h).
// UI thread only.
#pragma once

// windows.h before every other system header.
#include "platform/windows/webview2.h"

#include "platform/page_dialogs.h"
#include "platform/web_view_base.h"

namespace dorv::platform {

// A web view that behaves like the Linux edition's, not like a browser.
HRESULT choose_settings(ICoreWebView2* view, ICoreWebView2Controller* controller);

// How a navigation ended: IsSuccess is FALSE for a cancelled one too (by the
// policy, by the page's check, by the next navigation), which leaves the page
// as it was, so only the error status tells the runtime's error page from it.
LoadEnd load_end_of(ICoreWebView2NavigationCompletedEventArgs* args);

PageDialog page_dialog_of(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind);

}  // namespace dorv::platform
