// The rules both editions' shells share, held once by the shell base, driven
// here through a fake edition: a thread of its own as its UI thread, and
// hooks that only record what reached them. Each edition's own hooks are
// tested with the edition.
#include "platform/shell_base.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace dorv::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* question = "Leave?";

struct FakeWindow {
  std::string label;
};

class FakeEdition final : public ShellBase<FakeWindow> {
 public:
  explicit FakeEdition(std::chrono::milliseconds page_time = 60s)
      : ShellBase(question, page_time),
        ui_thread_([this] { run_ui_thread(); }) {}

  ~FakeEdition() override {
    {
      std::lock_guard lock(queue_mutex_);
      stopping_ = true;
    }
    queued_.notify_all();
    ui_thread_.join();
  }
  FakeEdition(const FakeEdition&) = delete;
  FakeEdition& operator=(const FakeEdition&) = delete;

  // Runs `work` on the UI thread and waits for it: also a barrier behind
  // everything posted before.
  void on_ui(std::function<void()> work) {
    std::promise<void> done;
    post([&] {
      work();
      done.set_value();
    });
    done.get_future().wait();
  }

  // What the person answers to the shell's own question.
  MessageAnswer person_answer = MessageAnswer::yes;
  // What a window's page does with the check before close: settle with
  // this, or say nothing at all.
  std::optional<bool> page_answer;
  // What building a window gives.
  Status build_result = Ok{};

  std::vector<std::string> calls() {
    std::lock_guard lock(record_mutex_);
    return calls_;
  }
  // The code each exit request had the edition end its loop with.
  std::vector<int> loop_ends() {
    std::lock_guard lock(record_mutex_);
    return loop_ends_;
  }
  // As Windows' quit message: the last one the UI thread took.
  std::optional<int> loop_ended_with() {
    std::lock_guard lock(record_mutex_);
    return quit_code_;
  }

 private:
  void record(std::string call) {
    if (!on_ui_thread_impl()) call += " (off the UI thread)";
    std::lock_guard lock(record_mutex_);
    calls_.push_back(std::move(call));
  }

  void post_impl(std::function<void()> work) override {
    {
      std::lock_guard lock(queue_mutex_);
      queue_.push_back(std::move(work));
    }
    queued_.notify_all();
  }

  bool on_ui_thread_impl() const override { return std::this_thread::get_id() == ui_thread_.get_id(); }

  MessageAnswer show_message_impl(std::string_view text, MessageIcon, MessageButtons) override {
    std::lock_guard lock(record_mutex_);
    calls_.push_back("asked: " + std::string(text));
    return person_answer;
  }

  std::optional<std::filesystem::path> pick_folder_impl(std::string_view) override { return std::nullopt; }

  void start_web_engine_impl() override { record("start the web engine"); }

  void build_window_impl(const WindowSettings& settings, std::function<void(Status)> ready) override {
    record("build " + settings.label);
    if (build_result) add_window(settings.label, std::make_unique<FakeWindow>(FakeWindow{settings.label}));
    ready(build_result);
  }

  void restore_window_impl(FakeWindow& window) override { record("restore " + window.label); }
  void focus_window_impl(FakeWindow& window) override { record("focus " + window.label); }
  void run_script_impl(FakeWindow& window, std::string script) override {
    record("run " + script + " in " + window.label);
  }
  void renew_and_reload_impl(FakeWindow& window, std::string entry_address) override {
    record("renew " + window.label + " through " + entry_address);
  }
  void intercept_close_impl(FakeWindow& window, std::function<void()>) override {
    record("intercept the close of " + window.label);
  }
  void intercept_session_end_impl(SessionEndHandlers) override { record("intercept the session's end"); }

  void check_page_impl(FakeWindow& window, std::shared_ptr<LeaveCheck> check) override {
    record("check the page of " + window.label);
    if (page_answer) check->settle(*page_answer);
  }

  void open_in_browser_impl(std::string url) override { record("open " + url); }

  void end_loop_impl(int code) override {
    {
      std::lock_guard lock(record_mutex_);
      loop_ends_.push_back(code);
    }
    post([this, code] {
      std::lock_guard lock(record_mutex_);
      quit_code_ = code;
    });
  }

  // Everything posted runs, in order, before the thread ends.
  void run_ui_thread() {
    std::unique_lock lock(queue_mutex_);
    for (;;) {
      queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      auto work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      work();
      lock.lock();
    }
  }

  std::mutex record_mutex_;
  std::vector<std::string> calls_;
  std::vector<int> loop_ends_;
  std::optional<int> quit_code_;

  std::mutex queue_mutex_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread ui_thread_;  // last: it starts on what comes before
};

WindowSettings window_named(const std::string& label) {
  WindowSettings settings;
  settings.label = label;
  return settings;
}

TEST(ShellBase, TheFirstExitCodeAskedForIsTheOneTheLoopEndsWith) {
  enum class From { a_thread, another_thread, the_ui_thread };
  struct Case {
    const char* what;
    std::vector<std::pair<From, int>> asks;  // in this order, each once the one before returned
  };
  const Case cases[] = {
      {"two threads, one after the other", {{From::a_thread, 3}, {From::another_thread, 4}}},
      {"a window closed by itself, then a thread", {{From::the_ui_thread, 0}, {From::a_thread, 5}}},
      {"a thread, then the UI thread", {{From::a_thread, 7}, {From::the_ui_thread, 0}}},
      {"the same code twice", {{From::a_thread, 2}, {From::another_thread, 2}}},
  };
  for (const auto& c : cases) {
    FakeEdition edition;
    for (const auto& [from, code] : c.asks) {
      if (from == From::the_ui_thread) {
        edition.on_ui([&edition, code = code] { edition.request_exit(code); });
      } else {
        std::thread([&edition, code = code] { edition.request_exit(code); }).join();
      }
    }
    edition.on_ui([] {});
    const int first = c.asks.front().second;
    EXPECT_EQ(edition.loop_ends(), std::vector<int>(c.asks.size(), first)) << c.what;
    EXPECT_EQ(edition.loop_ended_with(), first) << c.what;
  }
}

// Both at once: whichever is first, every request carries it, so the last
// quit the loop takes says the same.
TEST(ShellBase, TwoThreadsAskingAtOnceGetOneCode) {
  for (int round = 0; round < 20; ++round) {
    FakeEdition edition;
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    std::thread one([&] {
      started.wait();
      edition.request_exit(1);
    });
    std::thread two([&] {
      started.wait();
      edition.request_exit(2);
    });
    go.set_value();
    one.join();
    two.join();
    edition.on_ui([] {});
    const auto ends = edition.loop_ends();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0], ends[1]) << "round " << round;
    EXPECT_TRUE(ends[0] == 1 || ends[0] == 2) << ends[0];
    EXPECT_EQ(edition.loop_ended_with(), ends[0]) << "round " << round;
  }
}

TEST(ShellBase, RequestsReachTheirWindowOnTheUIThreadAndAMissingOneIsIgnored) {
  struct Case {
    const char* what;
    std::function<void(Shell&, const std::string&)> request;
    const char* call_for_main;
  };
  const Case cases[] = {
      {"restore", [](Shell& shell, const std::string& label) { shell.restore_window(label); },
       "restore main"},
      {"focus", [](Shell& shell, const std::string& label) { shell.focus_window(label); }, "focus main"},
      {"run a script", [](Shell& shell, const std::string& label) { shell.run_script(label, "go()"); },
       "run go() in main"},
      {"renew and reload",
       [](Shell& shell, const std::string& label) {
         shell.renew_and_reload(label, "http://127.0.0.1:1/entry");
       },
       "renew main through http://127.0.0.1:1/entry"},
      {"intercept the close",
       [](Shell& shell, const std::string& label) { shell.intercept_close(label, [] {}); },
       "intercept the close of main"},
  };
  for (const auto& c : cases) {
    FakeEdition edition;
    ASSERT_TRUE(edition.build_window(window_named("main")));
    c.request(edition, "other");
    edition.on_ui([] {});
    EXPECT_EQ(edition.calls(), std::vector<std::string>{"build main"}) << c.what << " of a missing window";
    c.request(edition, "main");
    edition.on_ui([] {});
    EXPECT_EQ(edition.calls(), (std::vector<std::string>{"build main", c.call_for_main})) << c.what;
  }
}

TEST(ShellBase, TheWindowTableAnswersEveryThread) {
  FakeEdition edition;
  ASSERT_TRUE(edition.build_window(window_named("main")));
  EXPECT_TRUE(edition.has_window("main"));
  EXPECT_FALSE(edition.has_window("other"));
  edition.on_ui([&edition] {
    EXPECT_TRUE(edition.has_window("main"));
    EXPECT_FALSE(edition.has_window("other"));
  });

  // A second window of the same label is refused before the edition hears of it.
  const Status again = edition.build_window(window_named("main"));
  ASSERT_FALSE(again);
  EXPECT_NE(error_text(again).find("já existe"), std::string::npos) << error_text(again);
  // One the edition could not build is its failure, and no window.
  edition.build_result = error("sem tela");
  const Status failed = edition.build_window(window_named("second"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(error_text(failed), "sem tela");
  EXPECT_FALSE(edition.has_window("second"));
  EXPECT_EQ(edition.calls(), (std::vector<std::string>{"build main", "build second"}));
}

TEST(ShellBase, WhatNeedsNoWindowReachesTheEdition) {
  FakeEdition edition;
  edition.start_web_engine();
  edition.intercept_session_end({.work_would_be_lost = [] { return false; }, .on_session_end = [] {}});
  edition.on_ui([] {});
  edition.open_in_browser("https://example.invalid/");
  EXPECT_EQ(edition.calls(), (std::vector<std::string>{"start the web engine", "intercept the session's end",
                                                       "open https://example.invalid/ (off the UI thread)"}));
}

TEST(ShellBase, APageLetsGoByItsOwnAnswerOrElseByThePersons) {
  struct Case {
    const char* what;
    bool window = true;
    std::optional<bool> page;  // nothing: the page stays silent
    MessageAnswer person = MessageAnswer::yes;
    bool lets_go;
    bool person_asked;
  };
  const Case cases[] = {
      {"a missing window", false, std::nullopt, MessageAnswer::no, true, false},
      {"a page that lets go", true, true, MessageAnswer::no, true, false},
      {"a page that stays", true, false, MessageAnswer::yes, false, false},
      {"a silent page, the person leaves", true, std::nullopt, MessageAnswer::yes, true, true},
      {"a silent page, the person stays", true, std::nullopt, MessageAnswer::no, false, true},
      {"a silent page, the box closed", true, std::nullopt, MessageAnswer::dismissed, false, true},
  };
  for (const auto& c : cases) {
    // A page that answers is never waited for long; a silent one is.
    FakeEdition edition(c.page ? 60s : 100ms);
    edition.page_answer = c.page;
    edition.person_answer = c.person;
    if (c.window) {
      ASSERT_TRUE(edition.build_window(window_named("main")));
    }
    EXPECT_EQ(edition.page_lets_go("main"), c.lets_go) << c.what;
    std::vector<std::string> expected;
    if (c.window) expected = {"build main", "check the page of main"};
    if (c.person_asked) expected.push_back("asked: " + std::string(question));
    EXPECT_EQ(edition.calls(), expected) << c.what;
  }
}

// A request that waits for the UI thread, made on it, would wait for itself.
TEST(ShellBaseDeathTest, AWaitingRequestOnTheUIThreadEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    std::function<void(Shell&)> request;
  };
  const Case cases[] = {
      {"show_message",
       [](Shell& shell) { shell.show_message("?", MessageIcon::information, MessageButtons::ok); }},
      {"pick_folder", [](Shell& shell) { shell.pick_folder("?"); }},
      {"build_window", [](Shell& shell) { (void)shell.build_window(window_named("main")); }},
      {"page_lets_go", [](Shell& shell) { shell.page_lets_go("main"); }},
  };
  for (const auto& c : cases) {
    EXPECT_DEATH(
        {
          FakeEdition edition;
          edition.on_ui([&] { c.request(edition); });
        },
        std::string(c.what) + " foi chamado na thread da interface")
        << c.what;
  }
}

}  // namespace
}  // namespace dorv::platform
