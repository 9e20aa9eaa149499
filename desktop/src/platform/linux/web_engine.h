// The web engine's processes, started ahead of the window that takes them.
// On the UI thread only.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/linux/gobject.h"

namespace dorv::platform {

// A web view that has started the engine's processes, the web and the
// network process, with nothing loaded. Never shown until a window takes it.
GObjectOwner<WebKitWebView> start_web_engine();

}  // namespace dorv::platform
