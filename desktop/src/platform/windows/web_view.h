// The main window on WebView2: a top-level window holding the runtime's
// controller, the navigation policy wired in, downloads saved where the
// person says, pages kept away from the shell, scripts held while a page
// loads, and the page brought back when the runtime's processes fail. On the
// UI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "platform/own_page.h"
#include "platform/shell.h"

namespace dorv::platform {

class WebViewWindow {
 public:
  struct Hooks {
    std::filesystem::path user_data_folder;  // the runtime's own data go below it
    OwnPageSource own_pages = nullptr;
    // The window went away by itself (not through close()).
    std::function<void()> on_destroyed;
  };

  // Creates the window and starts the web view on the settings' address;
  // `ready` comes once the window shows, or with the system's text for why it
  // could not (then no window is left).
  static std::unique_ptr<WebViewWindow> open(const WindowSettings& settings, Hooks hooks,
                                             std::function<void(Status)> ready);

  // Runs the script in the page; one sent while a page loads waits for it.
  void run_script(std::string script);
  void restore();
  void focus();
  // From now on a request to close the window calls this instead.
  void intercept_close(std::function<void()> on_close_request);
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
