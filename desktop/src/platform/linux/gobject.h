// Owners for what GLib hands out: a reference to a GObject, a string to
// g_free, each released on every path.
#pragma once

#include <glib-object.h>

#include <memory>

namespace dorv::platform {

struct GObjectRelease {
  void operator()(gpointer object) const { g_object_unref(object); }
};

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};

// Takes over a reference the caller already holds.
template <class T>
using GObjectOwner = std::unique_ptr<T, GObjectRelease>;

using GText = std::unique_ptr<gchar, GFree>;

// GLib keeps a plain pointer for a signal's user data; this gives it back to
// its owner when the handler goes.
template <class T>
void delete_signal_data(gpointer data, GClosure*) {
  delete static_cast<T*>(data);
}

}  // namespace dorv::platform
