// The main window on WebView2: a top-level window at its monitor's scale
// (window_size.h) holding the runtime's controller, the navigation policy
// wired in, and the runtime's events told to the web view base
// (web_view_base.h), which holds scripts while a page loads, answers page
// dialogs as on Linux, runs the page's check before close and brings the
// page back when the runtime's processes fail; the web view is built again
// here when the browser process goes. Its environment comes from the
// shell's WebEngine (web_engine.h), its own origin from own_origin.h, its
// downloads from downloads.h, its questions asked aside from asked_aside.h.
// On the UI thread only.
#pragma once

// windows.h before every other system header.
#include "platform/windows/webview2.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/own_origin.h"
#include "platform/page_dialogs.h"
#include "platform/shell.h"
#include "platform/windows/com.h"
#include "platform/windows/web_engine.h"

namespace dorv::platform {

class WebViewWindow {
 public:
  struct Hooks {
    WebEngine* engine = nullptr;  // the shell's, which outlives every window
    std::string product_name;  // the title of the questions asked for a page
    std::string leave_page_question;  // asked before a page is left
    std::string save_dialog_title;  // of the dialog that asks where a download goes
    OwnPageSource own_pages = nullptr;
    // The window went away by itself (not through close()).
    std::function<void()> on_destroyed;
  };

  // Creates the window and starts the web view on the settings' address, in
  // the engine's environment; `ready` comes once the window shows, or with
  // the system's text for why it could not (then no window is left). A
  // window destroyed meanwhile is no failure: `ready` is Ok, and its end is
  // told as any other (on_destroyed). A web view lost with the runtime's
  // browser process and not built again is told to the settings' on_lost.
  static std::unique_ptr<WebViewWindow> open(const WindowSettings& settings, Hooks hooks,
                                             std::function<void(Status)> ready);

  // Runs the script in the page; one sent while a page loads waits for it.
  void run_script(std::string script);
  void renew_and_reload(std::string entry_address);
  void restore();
  void focus();
  // From now on a request to close the window calls this instead.
  void intercept_close(std::function<void()> on_close_request);
  // Runs the page's own leave-page check and settles `check` with what the
  // page, or the person it asks, decides.
  void check_page_before_close(std::shared_ptr<LeaveCheck> check);
  // The controller first, then the window; no on_destroyed.
  void close();

  struct State;
  explicit WebViewWindow(std::unique_ptr<State> state);
  ~WebViewWindow();
  WebViewWindow(const WebViewWindow&) = delete;
  WebViewWindow& operator=(const WebViewWindow&) = delete;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace dorv::platform
