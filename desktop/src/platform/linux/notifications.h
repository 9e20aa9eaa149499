// The one web permission the window grants its pages, desktop
// notifications, and what follows from it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/shell.h"

namespace dorv::platform {

// The view's permission requests: notifications for a page the settings let
// notify, every other kind denied. A notification goes to the desktop's
// notification service; shown while the window is not in front, it makes
// the window ask for attention until the person comes to it; clicked, it
// runs the page's onclick and brings the window up with the page focused.
void let_pages_notify(GtkWindow* window, WebKitWebView* view, const WindowSettings& settings);

}  // namespace dorv::platform
