#include "platform/windows/page_focus.h"

#include <utility>

namespace dorv::platform {

std::optional<LRESULT> PageFocus::on_message(HWND window, ICoreWebView2Controller* controller, UINT message,
                                             WPARAM wparam) {
  const bool minimized = HIWORD(wparam) != 0;
  if (message == WM_ACTIVATE && (LOWORD(wparam) == WA_INACTIVE || minimized || controller == nullptr))
    return std::nullopt;
  // Once the window's own focus change is through: the focus also comes
  // back to the window when the runtime's window is destroyed with its
  // browser process, which the web view is told of only after that.
  if (message == WM_SETFOCUS) {
    PostMessageW(window, move_focus, 0, 0);
    return 0;
  }
  // DefWindowProc would keep the focus on the window itself.
  if (controller != nullptr) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  return 0;
}

void PageFocus::sized(HWND window, ICoreWebView2Controller* controller, WPARAM kind) {
  // The other kinds tell of other windows.
  if (kind != SIZE_MINIMIZED && kind != SIZE_RESTORED && kind != SIZE_MAXIMIZED) return;
  const bool was_minimized = std::exchange(minimized_, kind == SIZE_MINIMIZED);
  if (!was_minimized || minimized_ || controller == nullptr || GetActiveWindow() != window) return;
  controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

}  // namespace dorv::platform
