// What both editions' shells do alike, written once: the window table, the
// requests that find a window by its label (a missing one is ignored), the
// page's check before its window closes, the guard against a waiting request
// made on the UI thread, and the exit code that the process ends with (the
// first asked for). Each edition derives from ShellBase once and fills its
// hooks, the `*_impl` members: how work reaches its UI thread, its native
// windows, its dialogs and the end of its loop. Only the platform layer sees
// this.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"
#include "platform/page_dialogs.h"
#include "platform/shell.h"

namespace dorv::platform {

// The exit code the process ends with: the first asked for, from whichever
// thread, however many follow. Any thread.
class FirstExitCode {
 public:
  // Keeps `code` unless one came before; the code that holds.
  int ask(int code);
  std::optional<int> asked() const;
  // Blocks the caller until a code is asked for.
  int wait();

 private:
  mutable std::mutex mutex_;
  std::condition_variable asked_;
  std::optional<int> code_;
};

// The error a second window of the same label is refused with.
Status window_exists(const std::string& label);

// `Window` is the edition's own window, held by the table for its label.
template <class Window>
class ShellBase : public Shell {
 public:
  // Queues `work` for the UI thread; callable from any thread.
  void post(std::function<void()> work) { post_impl(std::move(work)); }

  MessageAnswer show_message(std::string_view text, MessageIcon icon, MessageButtons buttons) final {
    require_background_thread(on_ui_thread_impl(), "show_message");
    return show_message_impl(text, icon, buttons);
  }

  std::optional<std::filesystem::path> pick_folder(std::string_view title) final {
    require_background_thread(on_ui_thread_impl(), "pick_folder");
    return pick_folder_impl(title);
  }

  void start_web_engine() final {
    post([this] { start_web_engine_impl(); });
  }

  Status build_window(const WindowSettings& settings) final {
    require_background_thread(on_ui_thread_impl(), "build_window");
    auto answer = std::make_shared<std::promise<Status>>();
    auto answered = answer->get_future();
    post([this, settings, answer] {
      if (windows_.contains(settings.label)) return answer->set_value(window_exists(settings.label));
      build_window_impl(settings, [answer](Status ready) { answer->set_value(std::move(ready)); });
    });
    return answered.get();
  }

  // The UI thread reads the table itself; any other asks it and waits.
  bool has_window(std::string_view label) final {
    if (on_ui_thread_impl()) return windows_.contains(label);
    auto answer = std::make_shared<std::promise<bool>>();
    auto answered = answer->get_future();
    post([this, label = std::string(label), answer] { answer->set_value(windows_.contains(label)); });
    return answered.get();
  }

  void restore_window(std::string_view label) final {
    with_window(label, [this](Window& window) { restore_window_impl(window); });
  }

  void focus_window(std::string_view label) final {
    with_window(label, [this](Window& window) { focus_window_impl(window); });
  }

  void run_script(std::string_view label, std::string script) final {
    with_window(label, [this, script = std::move(script)](Window& window) mutable {
      run_script_impl(window, std::move(script));
    });
  }

  void renew_and_reload(std::string_view label, std::string entry_address) final {
    with_window(label, [this, entry_address = std::move(entry_address)](Window& window) mutable {
      renew_and_reload_impl(window, std::move(entry_address));
    });
  }

  void intercept_close(std::string_view label, std::function<void()> on_close_request) final {
    with_window(label, [this, on_close_request = std::move(on_close_request)](Window& window) mutable {
      intercept_close_impl(window, std::move(on_close_request));
    });
  }

  void intercept_session_end(SessionEndHandlers handlers) final {
    post([this, handlers = std::move(handlers)]() mutable {
      intercept_session_end_impl(std::move(handlers));
    });
  }

  // The page is given its time, then the person the shell's own question, on
  // the calling thread; a window gone meanwhile lets go.
  bool page_lets_go(std::string_view label) final {
    require_background_thread(on_ui_thread_impl(), "page_lets_go");
    auto check = std::make_shared<LeaveCheck>();
    post([this, label = std::string(label), check] {
      Window* window = find_window(label);
      if (window == nullptr) return check->settle(true);
      check_page_impl(*window, check);
    });
    return page_lets_go_within(*check, page_time_, [this] {
      return show_message(leave_page_question_, leave_page_icon, MessageButtons::yes_no);
    });
  }

  void open_in_browser(std::string url) final { open_in_browser_impl(std::move(url)); }

  // The edition ends its loop with the first code ever asked for, so a later
  // request, or the same one seen twice, never changes it.
  void request_exit(int code) final { end_loop_impl(exit_code_.ask(code)); }

 protected:
  // `leave_page_question`: the program's words for the shell's own question
  // before a page is left.
  explicit ShellBase(std::string leave_page_question, std::chrono::milliseconds page_time = page_check_time)
      : leave_page_question_(std::move(leave_page_question)),
        page_time_(page_time) {}

  // ---- the hooks each edition fills ----

  // Any thread. Queued, never run in place.
  virtual void post_impl(std::function<void()> work) = 0;
  virtual bool on_ui_thread_impl() const = 0;
  // On the asking background thread, which waits for the answer.
  virtual MessageAnswer show_message_impl(std::string_view text, MessageIcon icon,
                                          MessageButtons buttons) = 0;
  virtual std::optional<std::filesystem::path> pick_folder_impl(std::string_view title) = 0;
  // On the UI thread, from here on.
  virtual void start_web_engine_impl() = 0;
  // The label is free. The edition puts its window in the table (add_window)
  // and calls `ready` once, now or later on the UI thread.
  virtual void build_window_impl(const WindowSettings& settings, std::function<void(Status)> ready) = 0;
  virtual void restore_window_impl(Window& window) = 0;
  virtual void focus_window_impl(Window& window) = 0;
  virtual void run_script_impl(Window& window, std::string script) = 0;
  virtual void renew_and_reload_impl(Window& window, std::string entry_address) = 0;
  virtual void intercept_close_impl(Window& window, std::function<void()> on_close_request) = 0;
  virtual void intercept_session_end_impl(SessionEndHandlers handlers) = 0;
  virtual void check_page_impl(Window& window, std::shared_ptr<LeaveCheck> check) = 0;
  // Any thread; must not wait for the browser.
  virtual void open_in_browser_impl(std::string url) = 0;
  // Any thread, once per exit request, always with the first code asked for:
  // ends the loop, or the process at once when no loop can take it.
  virtual void end_loop_impl(int code) = 0;

  // ---- for the edition ----

  // The window table, UI thread only.
  Window* find_window(std::string_view label) {
    const auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second.get();
  }
  void add_window(std::string label, std::unique_ptr<Window> window) {
    windows_.emplace(std::move(label), std::move(window));
  }
  void forget_window(std::string_view label) {
    if (const auto found = windows_.find(label); found != windows_.end()) windows_.erase(found);
  }
  // `each` must not add or forget windows.
  void for_each_window(const std::function<void(Window&)>& each) {
    for (auto& [label, window] : windows_) each(*window);
  }

  const std::string& leave_page_question() const { return leave_page_question_; }
  std::optional<int> exit_code_asked() const { return exit_code_.asked(); }
  int wait_for_exit_code() { return exit_code_.wait(); }

 private:
  void with_window(std::string_view label, std::function<void(Window&)> action) {
    post([this, label = std::string(label), action = std::move(action)] {
      if (Window* window = find_window(label)) action(*window);
    });
  }

  const std::string leave_page_question_;
  const std::chrono::milliseconds page_time_;
  FirstExitCode exit_code_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;  // UI thread only
};

}  // namespace dorv::platform
