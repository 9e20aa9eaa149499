#include "platform/linux/ui_thread.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

// Last: it drags in Xlib.
#include "platform/linux/gtk_x11.h"

namespace dorv::platform {
namespace {

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// X11 startup ids end in "_TIME<timestamp>" when the launcher knew when the
// person asked for the program.
std::optional<guint32> startup_time(std::string_view token) {
  const auto at = token.rfind("_TIME");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view digits = token.substr(at + 5);
  guint32 time = 0;
  const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  if (failure != std::errc() || end == digits.data()) return std::nullopt;
  return time;
}

}  // namespace

void post(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(work)), delete_posted);
}

// On X11 the request needs a timestamp the window manager believes, or
// focus-stealing prevention keeps the window behind: the launcher's, when the
// start came with one, else the server's current time. Elsewhere the
// activation token carries that permission.
void present(GtkWindow* window, const std::string& activation_token) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (gtk_x11::is_x11(display)) {
    const auto launched = startup_time(activation_token);
    const guint32 time = launched ? *launched : surface ? gtk_x11::server_time(surface) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(window, time);
    return;
  }
  if (!activation_token.empty()) gtk_window_set_startup_id(window, activation_token.c_str());
  gtk_window_present(window);
}

}  // namespace dorv::platform
