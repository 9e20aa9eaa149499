// The page holds the keyboard focus whenever the main window has it. On the
// UI thread only.
#pragma once

// windows.h before every other system header.
#include "platform/windows/webview2.h"

#include <optional>

namespace dorv::platform {

class PageFocus {
 public:
  // Posted to the window to give the page the focus.
  static constexpr UINT move_focus = WM_APP + 12;

  // WM_ACTIVATE, WM_SETFOCUS and move_focus: the page takes the focus when
  // the window is activated, and when the window gets the focus itself, as
  // it does when it comes back from the taskbar (the runtime's focus
  // tracking hands it there) or when the runtime's own window goes with its
  // browser process; nothing when DefWindowProc is to have the message (the
  // window deactivated, or activated while still minimized).
  std::optional<LRESULT> on_message(HWND window, ICoreWebView2Controller* controller, UINT message,
                                    WPARAM wparam);
  // WM_SIZE, once the web view fits the window again: restored (or
  // maximized) after being minimized, the active window's page takes the
  // focus.
  void sized(HWND window, ICoreWebView2Controller* controller, WPARAM kind);

 private:
  bool minimized_ = false;
};

}  // namespace dorv::platform
