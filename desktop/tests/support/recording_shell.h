// Stands in for the person in front of the shell: records what the program
// shows and asks, and answers as the test says.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace dorv::testing {

// What the watcher has the window do after a restart: renew its session
// through the new launch's own entry ticket (when its listener is the
// person's own), then reload.
inline constexpr const char* renewal_of_a_new_launch = "main: renew_and_reload ";

class RecordingShell : public platform::Shell {
 public:
  struct Message {
    std::string text;
    platform::MessageIcon icon;
    platform::MessageButtons buttons;
  };

  // What the person does when a message is shown; answers Yes/OK by default.
  std::function<platform::MessageAnswer(const Message&)> answer = [](const Message&) {
    return platform::MessageAnswer::yes;
  };
  // What building a window gives.
  std::function<Status(const platform::WindowSettings&)> window_result = [](const platform::WindowSettings&) {
    return Status(Ok{});
  };

  // What the person picks in the folder picker; cancels by default.
  std::function<std::optional<std::filesystem::path>(std::string_view title)> folder_answer =
      [](std::string_view) { return std::optional<std::filesystem::path>(); };

  std::optional<std::filesystem::path> pick_folder(std::string_view title) override {
    {
      std::lock_guard lock(mutex_);
      picker_titles_.emplace_back(title);
    }
    return folder_answer(title);
  }

  platform::MessageAnswer show_message(std::string_view text, platform::MessageIcon icon,
                                       platform::MessageButtons buttons) override {
    Message message{std::string(text), icon, buttons};
    {
      std::lock_guard lock(mutex_);
      messages_.push_back(message);
    }
    return answer(message);
  }

  void start_web_engine() override {
    std::lock_guard lock(mutex_);
    ++web_engine_starts_;
  }

  Status build_window(const platform::WindowSettings& settings) override {
    auto result = window_result(settings);
    std::lock_guard lock(mutex_);
    if (result.ok()) windows_.push_back(settings);
    return result;
  }

  bool has_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    for (const auto& window : windows_) {
      if (window.label == label) return true;
    }
    return false;
  }
  void restore_window(std::string_view) override {}
  void focus_window(std::string_view) override {}
  // Called after each script with the number of scripts run so far.
  std::function<void(std::size_t)> on_script = [](std::size_t) {};

  void run_script(std::string_view label, std::string script) override {
    std::size_t count;
    {
      std::lock_guard lock(mutex_);
      scripts_.push_back(std::string(label) + ": " + script);
      count = scripts_.size();
    }
    on_script(count);
  }
  // Kept with the scripts, as what the page was asked to do.
  void renew_and_reload(std::string_view label, std::string entry_address) override {
    run_script(label, "renew_and_reload " + entry_address);
  }
  void intercept_close(std::string_view, std::function<void()> on_close_request) override {
    std::lock_guard lock(mutex_);
    close_handlers_.push_back(std::move(on_close_request));
  }
  void intercept_session_end(SessionEndHandlers handlers) override {
    std::lock_guard lock(mutex_);
    session_end_ = std::move(handlers);
  }
  // The handlers the program gave for the end of the session.
  SessionEndHandlers session_end() {
    std::lock_guard lock(mutex_);
    return session_end_;
  }
  // What the page's own leave-page check decides; the page lets go by default.
  std::function<bool()> page_answer = [] { return true; };

  bool page_lets_go(std::string_view) override {
    {
      std::lock_guard lock(mutex_);
      ++page_checks_;
    }
    return page_answer();
  }
  void open_in_browser(std::string url) override {
    std::lock_guard lock(mutex_);
    browser_.push_back(std::move(url));
  }
  void request_exit(int code) override {
    std::lock_guard lock(mutex_);
    exit_codes_.push_back(code);
  }

  platform::AppHandle handle() { return platform::AppHandle{this}; }

  std::vector<Message> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<platform::WindowSettings> windows() {
    std::lock_guard lock(mutex_);
    return windows_;
  }
  std::vector<std::string> scripts() {
    std::lock_guard lock(mutex_);
    return scripts_;
  }
  std::vector<std::string> picker_titles() {
    std::lock_guard lock(mutex_);
    return picker_titles_;
  }
  std::vector<std::string> opened_in_browser() {
    std::lock_guard lock(mutex_);
    return browser_;
  }
  std::size_t close_handlers() {
    std::lock_guard lock(mutex_);
    return close_handlers_.size();
  }
  int page_checks() {
    std::lock_guard lock(mutex_);
    return page_checks_;
  }
  int web_engine_starts() {
    std::lock_guard lock(mutex_);
    return web_engine_starts_;
  }
  std::vector<int> exit_codes() {
    std::lock_guard lock(mutex_);
    return exit_codes_;
  }

 private:
  SessionEndHandlers session_end_;
  std::mutex mutex_;
  std::vector<Message> messages_;
  std::vector<platform::WindowSettings> windows_;
  std::vector<std::string> scripts_;
  std::vector<int> exit_codes_;
  int web_engine_starts_ = 0;
  int page_checks_ = 0;
  std::vector<std::function<void()>> close_handlers_;
  std::vector<std::string> picker_titles_;
  std::vector<std::string> browser_;
};

}  // namespace dorv::testing
