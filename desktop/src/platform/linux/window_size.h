// The main window's sizes on GTK: the size it takes when restored, the
// smallest it may become, and whether it starts maximized.
#pragma once

#include <gtk/gtk.h>

#include "platform/shell.h"

namespace dorv::platform {

// Sizes the window, not yet shown, as `settings` ask; on the UI thread. The
// smallest size is kept within the room the window's monitor has for it, for
// as long as the window lives.
void size_window(GtkWindow* window, const WindowSettings& settings);

}  // namespace dorv::platform
