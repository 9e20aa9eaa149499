// Zooming the page with the keys people know from browsers.
#pragma once

#include <webkit2/webkit2.h>

namespace dorv::platform {

// Ctrl with =, +, - or 0 zoom the view's page in, out and back to its own
// size; a page that takes those keys for itself keeps them. Ctrl with the
// wheel zooms in (up) and out (down). The zoom lasts as long as the view.
void zoom_with_keys(WebKitWebView* view);

}  // namespace dorv::platform
