// The runtime's environment, which may be made ahead of the window that
// takes it. On the UI thread only.
#pragma once

// windows.h before every other system header.
#include "platform/windows/webview2.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "common/result.h"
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

  // A folder that could not be found is the failure of every environment.
  explicit WebEngine(Result<std::filesystem::path> user_data_folder)
      : user_data_folder_(std::move(user_data_folder)) {}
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
  // The environment could make no web view: the next to ask gets a new one.
  void forget();

 private:
  void finish(Made made);

  const Result<std::filesystem::path> user_data_folder_;  // the runtime's own data go below it
  bool making_ = false;
  ComPointer<ICoreWebView2Environment> environment_;
  std::optional<Error> failure_;
  std::vector<std::function<void(Made)>> waiters_;
};

}  // namespace dorv::platform
