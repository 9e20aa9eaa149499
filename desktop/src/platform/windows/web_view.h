// The main window on WebView2: a top-level window holding the runtime's
// controller, the navigation policy wired in, downloads saved where the
// person says, pages kept away from the shell, scripts held while a page
// loads, and the page brought back when the runtime's processes fail; and
// the runtime's environment it is made in, which may be made ahead of it. On
// the UI thread only.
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
#include "platform/own_page.h"
#include "platform/shell.h"
#include "platform/windows/com.h"

namespace dorv::platform {

// The runtime's environment. Making it starts the runtime's browser
// process, a wait the window need not have: the shell may start it while the
// server starts, and the window then has only its controller and page to
// make. A failure is kept for the window, which says it as its own: nothing
// is shown before a window is asked for.
class WebEngine {
 public:
  // The environment, lent for the call, or the system's text for why it
  // could not be made.
  using Made = Result<ICoreWebView2Environment*>;

  explicit WebEngine(std::filesystem::path user_data_folder) : user_data_folder_(std::move(user_data_folder)) {}
  // The runtime's completion holds this engine's address.
  WebEngine(const WebEngine&) = delete;
  WebEngine& operator=(const WebEngine&) = delete;

  // Starts making the environment, unless it is made, under way or has
  // failed; does not wait for it.
  void start();
  // Calls `ready` once the environment is made: at once when it is, after
  // starting it when nothing has. A failure goes to whoever waits for it, or
  // else to the next to ask, and is then forgotten: the one after tries anew.
  void when_made(std::function<void(Made)> ready);
  // The environment's browser process is gone, and the environment with it:
  // the next to ask gets a new one.
  void forget();

 private:
  void finish(Made made);

  const std::filesystem::path user_data_folder_;  // the runtime's own data go below it
  bool making_ = false;
  ComPointer<ICoreWebView2Environment> environment_;
  std::optional<Error> failure_;
  std::vector<std::function<void(Made)>> waiters_;
};

class WebViewWindow {
 public:
  struct Hooks {
    WebEngine* engine = nullptr;  // the shell's, which outlives every window
    std::string product_name;     // the title of the questions asked for a page
    OwnPageSource own_pages = nullptr;
    // The window went away by itself (not through close()).
    std::function<void()> on_destroyed;
    // The web view was lost with the runtime's browser process and could
    // not be built again: the system's text for why.
    std::function<void(const Error&)> on_lost;
  };

  // Creates the window and starts the web view on the settings' address, in
  // the engine's environment; `ready` comes once the window shows, or with
  // the system's text for why it could not (then no window is left).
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
