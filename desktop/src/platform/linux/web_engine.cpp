#include "platform/linux/web_engine.h"

namespace dorv::platform {

// A view's web process starts with the first thing it must do, and the
// network process with the first thing asked of it: a script and the lookup
// of the loopback address (no query leaves the machine for it) start both,
// some 400 ms of the window's start, while the server is still starting. A
// script, not a blank page: a page would stay in the window's history, one
// step back from the server's. The script throws, so no value comes back: a
// value would be rebuilt in this process by a JavaScript engine of its own,
// 6 MiB of memory for nothing.
GObjectOwner<WebKitWebView> start_web_engine() {
  GObjectOwner<WebKitWebView> view(WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new())));
  webkit_web_context_prefetch_dns(webkit_web_view_get_context(view.get()), "127.0.0.1");
  webkit_web_view_evaluate_javascript(view.get(), "throw 0", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  return view;
}

}  // namespace dorv::platform
