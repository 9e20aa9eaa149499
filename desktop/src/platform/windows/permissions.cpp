#include "platform/windows/permissions.h"

#include <string>

#include "platform/window_policy.h"
#include "platform/windows/com.h"

namespace dorv::platform {
namespace {

PagePermission permission_of(COREWEBVIEW2_PERMISSION_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS:
      return PagePermission::notifications;
    case COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS:
      return PagePermission::multiple_downloads;
    default:
      return PagePermission::other;
  }
}

// The request's origin may be a frame's: a frame of another origin, or a
// sandboxed one ("null"), is judged as its own. A request left at its
// default is the runtime's to settle, which for notifications is a refusal
// without a prompt, and for the rest what its browser does. The runtime
// saves the decision in the profile by default, and that is left as it is:
// a grant kept for the port of an earlier run reaches no page, since the
// window loads, in any frame, the pages of the server running now alone.
void answer(const WindowSettings& settings, ICoreWebView2PermissionRequestedEventArgs* args) {
  COREWEBVIEW2_PERMISSION_KIND kind{};
  if (FAILED(args->get_PermissionKind(&kind))) return;
  LPWSTR uri = nullptr;
  const std::string origin = SUCCEEDED(args->get_Uri(&uri)) ? take_string(uri) : std::string();
  switch (answer_permission(settings, permission_of(kind), origin)) {
    case PermissionAnswer::grant:
      args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
      break;
    case PermissionAnswer::deny:
      args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
      break;
    case PermissionAnswer::engine_default:
      break;
  }
}

// Until the window comes to the front: the taskbar button and the caption
// flash, as for any program that has news while the person works elsewhere.
void ask_for_attention(HWND window) {
  if (GetForegroundWindow() == window) return;
  FLASHWINFO flash{};
  flash.cbSize = sizeof flash;
  flash.hwnd = window;
  flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
  FlashWindowEx(&flash);
}

// Not handled: the runtime shows the notification itself, with the page's
// title and text, and tells the page when it is clicked. Runtimes without
// the event show it all the same, with no flash.
HRESULT follow_notifications(ICoreWebView2* view, HWND window, const WindowSettings& settings) {
  auto notifying = ComPointer<ICoreWebView2>::share(view).as<ICoreWebView2_24>(IID_ICoreWebView2_24);
  if (!notifying) return S_OK;
  return on(notifying.get(), &ICoreWebView2_24::add_NotificationReceived,
            IID_ICoreWebView2NotificationReceivedEventHandler,
            [window, &settings](ICoreWebView2*, ICoreWebView2NotificationReceivedEventArgs* args) -> HRESULT {
              LPWSTR sender = nullptr;
              if (SUCCEEDED(args->get_SenderOrigin(&sender)) && may_notify(settings, take_string(sender)))
                ask_for_attention(window);
              return S_OK;
            });
}

}  // namespace

HRESULT answer_permissions(ICoreWebView2* view, HWND window, const WindowSettings& settings) {
  const HRESULT result =
      on(view, &ICoreWebView2::add_PermissionRequested, IID_ICoreWebView2PermissionRequestedEventHandler,
         [&settings](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
           answer(settings, args);
           return S_OK;
         });
  return FAILED(result) ? result : follow_notifications(view, window, settings);
}

}  // namespace dorv::platform
