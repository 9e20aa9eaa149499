// The two X11 questions the shell asks. Xlib defines macros with ordinary
// names (Status, Bool, None...) that would rewrite our own code, so its
// header is confined here and the macros are dropped right after it.
#pragma once

#include <gdk/gdkx.h>

#undef Status
#undef Bool
#undef True
#undef False
#undef None
#undef Success
#undef Always
#undef Above
#undef Below

namespace dorv::platform::gtk_x11 {

inline bool is_x11(GdkDisplay* display) { return GDK_IS_X11_DISPLAY(display); }

// The X server's current time: a window presented with it counts as the
// user's latest action, which focus-stealing prevention lets through.
inline guint32 server_time(GdkWindow* window) { return gdk_x11_get_server_time(window); }

}  // namespace dorv::platform::gtk_x11
