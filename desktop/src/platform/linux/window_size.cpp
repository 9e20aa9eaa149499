#include "platform/linux/window_size.h"

#include <algorithm>
#include <optional>

#include "platform/linux/gobject.h"

namespace dorv::platform {
namespace {

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// What the window's smallest size depends on. A minimum larger than the
// screen cannot be honoured: an X11 window manager lets it spill over the
// screen's edge, and a Wayland compositor ends the program when GTK, to
// honour it, draws a maximized window larger than the size it was told to
// take. So the minimum asked for is cut to the work area of the window's
// monitor and, since GDK knows no panels on Wayland (its work area there is
// the whole monitor), to the size the compositor gave the window when it
// last filled the screen, the one size known to fit.
struct Fit {
  Size wanted;
  Size room;  // the size of the window when it last filled its monitor; 0 when unknown
  Size applied;  // the minimum GTK was given last; 0 when none yet
  bool waits_for_room = false;  // no minimum until the compositor has sized the window
};

constexpr const char* fit_key = "dorv-window-fit";

Fit& fit_of(GtkWindow* window) { return object_data<Fit>(window, fit_key); }

GdkMonitor* monitor_of(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window))) {
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, surface)) return monitor;
  }
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_monitor(display, 0);
}

Size within(Size size, Size room) {
  if (room.width > 0) size.width = std::min(size.width, room.width);
  if (room.height > 0) size.height = std::min(size.height, room.height);
  return size;
}

std::optional<Size> work_area(GtkWindow* window) {
  GdkMonitor* monitor = monitor_of(window);
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return Size{area.width, area.height};
}

void apply_minimum(GtkWindow* window) {
  Fit& fit = fit_of(window);
  if (fit.waits_for_room) return;
  Size minimum = fit.wanted;
  if (const auto area = work_area(window)) minimum = within(minimum, *area);
  minimum = within(minimum, fit.room);
  if (minimum == fit.applied) return;
  fit.applied = minimum;
  GdkGeometry hints{};
  hints.min_width = minimum.width;
  hints.min_height = minimum.height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

bool fills_monitor(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (surface == nullptr) return false;
  return (gdk_window_get_state(surface) &
          (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED)) != 0;
}

// A window moved to another monitor, or one that fills its monitor, is
// fitted again. The state and the size
// that goes with it may come apart; a size larger than the work area is one
// asked for before the window filled the monitor, not one it was given.
void refit(GtkWindow* window) {
  if (fills_monitor(window)) {
    Size size;
    gtk_window_get_size(window, &size.width, &size.height);
    const auto area = work_area(window);
    if (!area || within(size, *area) == size) {
      Fit& fit = fit_of(window);
      fit.room = size;
      fit.waits_for_room = false;
    }
  }
  apply_minimum(window);
}

// GDK has taken the new size before the event is told; the window's own
// handler ends the event, so this one goes before it.
gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer) {
  refit(GTK_WINDOW(widget));
  return FALSE;
}

// An X11 window manager may tell that the window fills the monitor after it
// told its new size; a Wayland compositor tells the state before GTK has
// taken the size that goes with it. Either way the window is fitted once
// both are known: after the events already received.
gboolean on_state_change(GtkWidget* widget, GdkEventWindowState*, gpointer) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer window) {
        refit(GTK_WINDOW(window));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(widget), g_object_unref);
  return FALSE;
}

// Monitors come and go and change their resolution: what was known of the
// room no longer holds. A window that fills its monitor goes without a
// minimum until the compositor has sized it again.
void on_monitors_changed(GdkScreen*, gpointer data) {
  GtkWindow* window = GTK_WINDOW(data);
  Fit& fit = fit_of(window);
  fit.room = {};
  if (fills_monitor(window)) {
    fit.waits_for_room = true;
    fit.applied = {};
    gtk_window_set_geometry_hints(window, nullptr, nullptr, GdkWindowHints{});
    return;
  }
  apply_minimum(window);
}

}  // namespace

void size_window(GtkWindow* window, const WindowSettings& settings) {
  gtk_window_set_default_size(window, settings.width > 0 ? settings.width : -1,
                              settings.height > 0 ? settings.height : -1);
  if (settings.minimum_width > 0 || settings.minimum_height > 0) {
    fit_of(window) =
        Fit{.wanted = {std::max(settings.minimum_width, 0), std::max(settings.minimum_height, 0)},
            .room = {},
            .applied = {},
            .waits_for_room = settings.maximized};
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), nullptr);
    g_signal_connect_after(window, "window-state-event", G_CALLBACK(on_state_change), nullptr);
    g_signal_connect_object(gtk_widget_get_screen(GTK_WIDGET(window)), "monitors-changed",
                            G_CALLBACK(on_monitors_changed), window, GConnectFlags{});
    apply_minimum(window);
  }
  if (settings.maximized) gtk_window_maximize(window);
}

}  // namespace dorv::platform
