// The browser's own keys that the main window lets through to the runtime,
// one at a time, the rest of them staying off. On the UI thread only.
#pragma once

// windows.h before every other system header.
#include "platform/windows/webview2.h"

#include <memory>

#include "platform/windows/person_zoom.h"

namespace dorv::platform {

// Ctrl with =, + or - zoom the controller's page in and out, Ctrl+F opens
// the runtime's own find bar (F3 and Shift+F3 go to the next and previous
// match) and Ctrl+P prints the page with the runtime's own print dialog, as
// a page's window.print() does; Ctrl with 0 is done here, 100 % (`zoom`
// hears of it and of every zoom key). The runtime acts on these keys before
// the page has them, so a page cannot keep them for itself.
HRESULT let_browser_keys_through(ICoreWebView2Controller* controller, std::shared_ptr<PersonZoom> zoom);

}  // namespace dorv::platform
