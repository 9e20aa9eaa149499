#include "platform/linux/browser.h"

#include <gtk/gtk.h>

#include "platform/linux/gobject.h"
#include "platform/linux/spawn.h"

namespace dorv::platform {
namespace {

// A browser that cannot be opened is not reported: the page stays as it was.
void ignore_launch_result(GObject*, GAsyncResult* result, gpointer) {
  g_app_info_launch_default_for_uri_finish(result, nullptr);
}

bool desktop_names_browser(const char* scheme) {
  const GObjectOwner<GAppInfo> handler(g_app_info_get_default_for_uri_scheme(scheme));
  return handler != nullptr;
}

void launch_desktop_browser(const std::string& address) {
  const GObjectOwner<GdkAppLaunchContext> context(
      gdk_display_get_app_launch_context(gdk_display_get_default()));
  g_app_info_launch_default_for_uri_async(address.c_str(), G_APP_LAUNCH_CONTEXT(context.get()), nullptr,
                                          ignore_launch_result, nullptr);
}

void reap(GPid pid, gint, gpointer) { g_spawn_close_pid(pid); }

// Started as every program the shell starts. The browser is the person's
// and may well outlive the shell: in a process group of its own, a Ctrl+C
// meant for the shell in a terminal leaves it open. Its end is heard on the
// UI thread's loop, which reaps it.
void launch_xdg_open(const std::string& address) {
  Command xdg_open;
  xdg_open.program = "xdg-open";
  xdg_open.arguments = {address};
  if (auto started = start_process(xdg_open, ProcessGroup::own))
    g_child_watch_add(started.value(), reap, nullptr);
}

}  // namespace

// Only an address with its scheme goes: xdg-open would take anything else
// for a file's path.
void open_in_web_browser(const std::string& address) {
  const GText scheme(g_uri_parse_scheme(address.c_str()));
  if (!scheme) return;
  if (desktop_names_browser(scheme.get())) {
    launch_desktop_browser(address);
  } else {
    launch_xdg_open(address);
  }
}

}  // namespace dorv::platform
