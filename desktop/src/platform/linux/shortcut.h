// The keys the window takes for itself, once the page has left them alone.
#pragma once

#include <gtk/gtk.h>

namespace dorv::platform {

// True for Ctrl with the key and nothing else held, whatever Caps Lock
// says: Ctrl with Alt is AltGr on many layouts, a character and not a
// shortcut.
inline bool control_with(const GdkEventKey* event, guint key) {
  return (event->state & gtk_accelerator_get_default_mod_mask()) == GDK_CONTROL_MASK &&
         gdk_keyval_to_lower(event->keyval) == key;
}

}  // namespace dorv::platform
