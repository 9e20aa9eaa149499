#include "platform/linux/zoom.h"

#include <algorithm>
#include <array>

#include "platform/linux/gobject.h"

namespace dorv::platform {
namespace {

// The steps browsers take, so that a page comes back to its own size.
constexpr std::array zoom_levels{0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

enum class Zoom { in, out, reset };

double next_level(double current, Zoom zoom) {
  switch (zoom) {
    case Zoom::reset:
      return 1.0;
    case Zoom::in: {
      const auto* next = std::upper_bound(zoom_levels.begin(), zoom_levels.end(), current + 1e-6);
      return next != zoom_levels.end() ? *next : zoom_levels.back();
    }
    case Zoom::out: {
      const auto* next = std::lower_bound(zoom_levels.begin(), zoom_levels.end(), current - 1e-6);
      return next != zoom_levels.begin() ? *(next - 1) : zoom_levels.front();
    }
  }
  return current;
}

void apply(WebKitWebView* view, Zoom zoom) {
  webkit_web_view_set_zoom_level(view, next_level(webkit_web_view_get_zoom_level(view), zoom));
}

// '+' and '=' share a key on many layouts, '+' with Shift.
bool control_held(guint state) {
  const guint mods = state & gtk_accelerator_get_default_mod_mask();
  return mods == GDK_CONTROL_MASK || mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
}

// The view hands every key to the page first; one the page left alone comes
// back to the view a second time, and only then reaches a handler connected
// after the view's own.
gboolean on_key(GtkWidget* widget, GdkEventKey* event, gpointer) {
  if (!control_held(event->state)) return FALSE;
  switch (gdk_keyval_to_lower(event->keyval)) {
    case GDK_KEY_equal:
    case GDK_KEY_plus:
    case GDK_KEY_KP_Add:
      apply(WEBKIT_WEB_VIEW(widget), Zoom::in);
      return TRUE;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      apply(WEBKIT_WEB_VIEW(widget), Zoom::out);
      return TRUE;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
    case GDK_KEY_KP_Insert:
      apply(WEBKIT_WEB_VIEW(widget), Zoom::reset);
      return TRUE;
    default:
      return FALSE;
  }
}

// A touchpad scrolls in small steps: they add up to a whole notch before
// the zoom takes one step, or a light touch would zoom several levels.
struct WheelTravel {
  double notches = 0;
};

constexpr const char* wheel_travel_key = "dorv-zoom-wheel-travel";

WheelTravel& wheel_travel(GtkWidget* widget) { return object_data<WheelTravel>(widget, wheel_travel_key); }

// The view takes every wheel event for the page and hands none back, used or
// not, so Ctrl+wheel is taken here, before the page sees it.
gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer) {
  if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK) return FALSE;
  auto& travel = wheel_travel(widget);
  switch (event->direction) {
    case GDK_SCROLL_UP:
      travel.notches = -1;
      break;
    case GDK_SCROLL_DOWN:
      travel.notches = 1;
      break;
    case GDK_SCROLL_SMOOTH:
      travel.notches += event->delta_y;
      break;
    default:
      return TRUE;
  }
  if (travel.notches <= -1) {
    apply(WEBKIT_WEB_VIEW(widget), Zoom::in);
  } else if (travel.notches >= 1) {
    apply(WEBKIT_WEB_VIEW(widget), Zoom::out);
  } else {
    return TRUE;
  }
  travel.notches = 0;
  return TRUE;
}

}  // namespace

void zoom_with_keys(WebKitWebView* view) {
  g_signal_connect_after(view, "key-press-event", G_CALLBACK(on_key), nullptr);
  g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), nullptr);
}

}  // namespace dorv::platform
