// Zooming the page with the keys people know from browsers. On the UI
// thread only.
#pragma once

// windows.h before every other system header.
#include "platform/windows/webview2.h"

namespace dorv::platform {

// Ctrl with =, +, - or 0 zoom the controller's page in, out and back to its
// own size, though the browser's other keys stay off; a page that takes
// those keys for itself keeps them. The zoom lasts as long as the controller.
HRESULT zoom_with_keys(ICoreWebView2Controller* controller);

}  // namespace dorv::platform
