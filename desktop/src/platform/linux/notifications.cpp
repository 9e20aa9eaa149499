#include "platform/linux/notifications.h"

#include "platform/linux/gobject.h"
#include "platform/linux/ui_thread.h"
#include "platform/window_policy.h"

namespace dorv::platform {
namespace {

// The engine's request names no origin, so the page that asks is judged by
// the view's address: the policy keeps the window's frames to the server's
// own pages, and the engine refuses a sandboxed frame's request (an opaque
// origin, which that address would not tell apart) before it asks. The
// engine's initial permissions would not do instead: they reach only the
// web processes made after they are set, and the early start makes one
// before the server's port is known.
// What the engine does with a request nobody answers is a refusal.
gboolean decide_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  const auto& settings = *static_cast<const WindowSettings*>(data);
  const char* page = webkit_web_view_get_uri(view);
  const PagePermission asked = WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)
                                   ? PagePermission::notifications
                                   : PagePermission::other;
  if (page != nullptr && answer_permission(settings, asked, page) == PermissionAnswer::grant) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

GtkWindow* window_of(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// The engine has run the page's onclick by now.
void bring_up_page(WebKitNotification*, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  GtkWindow* window = window_of(view);
  if (window == nullptr) return;
  present(window, "");
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

// The engine's own way shows it: the desktop's notification service, with
// the page's title and text. The window only adds its part. The
// notification may outlive the view: its click is heard while the view
// lives.
gboolean follow_notification(WebKitWebView* view, WebKitNotification* notification, gpointer) {
  GtkWindow* window = window_of(view);
  if (window != nullptr && gtk_window_is_active(window) == FALSE) gtk_window_set_urgency_hint(window, TRUE);
  g_signal_connect_object(notification, "clicked", G_CALLBACK(bring_up_page), view, G_CONNECT_DEFAULT);
  return FALSE;
}

// The person came to the window, whichever way.
void attended(GtkWindow* window, GParamSpec*, gpointer) {
  if (gtk_window_is_active(window) != FALSE) gtk_window_set_urgency_hint(window, FALSE);
}

}  // namespace

void let_pages_notify(GtkWindow* window, WebKitWebView* view, const WindowSettings& settings) {
  g_signal_connect_data(view, "permission-request", G_CALLBACK(decide_permission),
                        new WindowSettings(settings), delete_signal_data<WindowSettings>, G_CONNECT_DEFAULT);
  g_signal_connect(view, "show-notification", G_CALLBACK(follow_notification), nullptr);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(attended), nullptr);
}

}  // namespace dorv::platform
