// Owners for what GLib hands out: a reference to a GObject, a string to
// g_free, data kept on an object, each released on every path.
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

// The object's own T under `key`: made on first use, freed with the object.
template <class T>
T& object_data(gpointer object, const char* key) {
  auto* data = static_cast<T*>(g_object_get_data(G_OBJECT(object), key));
  if (data != nullptr) return *data;
  data = new T{};
  g_object_set_data_full(G_OBJECT(object), key, data, [](gpointer owned) { delete static_cast<T*>(owned); });
  return *data;
}

}  // namespace dorv::platform
