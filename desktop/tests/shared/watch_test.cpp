// The watcher with real stand-in servers in a real job; run times come from
// an injected clock where a test needs a run to last a minute.
#include "supervisor/watch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <thread>
#include <utility>

#include "common/text.h"
#include "supervisor/launch.h"
#include "supervisor/secrets.h"
#include "support/recording_shell.h"
#include "support/standin.h"
#include "support/temp_folder.h"

namespace dorv {
namespace {

using namespace std::chrono_literals;
using testing::RecordingShell;
using testing::StandinServer;
using testing::TempFolder;

// The close flow's wait: it ends when the watcher announces the server's end,
// not at the end of its limit; without an announcement it lasts the limit.
TEST(WaitForServerStopped, WakesOnTheAnnouncementOrAtTheLimit) {
  struct Case {
    const char* name;
    bool set_before;
    std::optional<std::chrono::milliseconds> announce_after;
    std::chrono::milliseconds limit;
    bool stopped;
  };
  const std::vector<Case> cases = {
      {"already set", true, std::nullopt, 10s, true},
      {"announced while waiting", false, 50ms, 10s, true},
      {"never announced", false, std::nullopt, 200ms, false},
  };
  for (const auto& c : cases) {
    ShutdownFlags flags;
    flags.server_stopped = c.set_before;
    std::thread watcher([&] {
      if (!c.announce_after) return;
      std::this_thread::sleep_for(*c.announce_after);
      announce_server_stopped(flags);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_for_server_stopped(flags, c.limit), c.stopped) << c.name;
    const auto waited = std::chrono::steady_clock::now() - start;
    watcher.join();
    if (c.stopped) {
      EXPECT_LT(waited, c.limit / 2) << c.name;
    } else {
      EXPECT_GE(waited, c.limit) << c.name;
    }
  }
}

class WatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin_.reports_port(4321);
    auto created = create_server_job();
    ASSERT_TRUE(created.ok()) << error_text(created);
    job_.emplace(std::move(created.value()));
  }

  // Launches the first server and hands it to a watcher.
  WatchedServer first_server() {
    auto server =
        launch_server(LaunchRequest{standin_.app(), data_.path(), &*job_, token_, random_hex_secret(32), 0});
    EXPECT_TRUE(server.ok()) << error_text(server);
    return WatchedServer{server.value(), standin_.app(), data_.path(), &*job_, token_, shell_.handle()};
  }

  StandinServer standin_;
  TempFolder data_;
  const std::string token_ = random_hex_secret(24);
  RecordingShell shell_;
  ShutdownFlags flags_;
  std::optional<platform::ServerJob> job_;
};

TEST_F(WatchTest, RestartsOnRequestUntilTheProgramCloses) {
  standin_.then_exits(75);
  shell_.on_script = [&](std::size_t count) {
    if (count == 5) flags_.shutting_down = true;
  };
  auto watched = first_server();
  const auto ended = watch_server(watched, flags_);
  EXPECT_TRUE(ended.ok()) << error_text(ended);
  EXPECT_TRUE(flags_.server_stopped);
  const auto scripts = shell_.scripts();
  ASSERT_EQ(scripts.size(), 5u);
  EXPECT_THAT(scripts.front(), ::testing::StartsWith(testing::renewal_of_a_new_launch));
}

TEST_F(WatchTest, GivesUpOnTheFourthQuickCrash) {
  standin_.then_exits(1);
  auto watched = first_server();
  const auto ended = watch_server(watched, flags_);
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(error_text(ended), "O servidor do Dorv parou repetidamente (último código: 1). Veja " +
                                   utf8_of(data_.path() / "logs" / "node.err.log") + ".");
  EXPECT_EQ(shell_.scripts().size(), 3u);
  EXPECT_FALSE(flags_.server_stopped);
}

// The main window lost for good wakes the watcher, which ends the watch with
// the window's text whatever it was doing. A wait for the server or the pause
// before a restart (made long here) ends at once, and nothing asks the server
// to stop: it runs on until its job closes. A launch under way runs to its
// end, and the wait after it finds the loss.
TEST_F(WatchTest, ALostWindowWakesTheWatcherInEachState) {
  struct Case {
    const char* name;
    std::optional<int> server_exits;  // nothing: it stays
    WatchState lost_in;
    std::optional<std::chrono::milliseconds> reported_after;  // nothing: as the state begins
    std::chrono::milliseconds pause;
    std::size_t restarts;
  };
  const std::vector<Case> cases = {
      {"during a wait", std::nullopt, WatchState::waiting, 100ms, restart_pause, 0},
      {"before a wait", std::nullopt, WatchState::waiting, std::nullopt, restart_pause, 0},
      {"during the pause", 1, WatchState::pausing, 100ms, 120s, 0},
      {"during a launch", 75, WatchState::launching, std::nullopt, restart_pause, 1},
  };
  for (const auto& c : cases) {
    // A wake is for good: each case has a job of its own.
    auto created = create_server_job();
    ASSERT_TRUE(created.ok()) << error_text(created);
    job_.emplace(std::move(created.value()));
    if (c.server_exits) {
      standin_.then_exits(*c.server_exits);
    } else {
      standin_.set("STANDIN_THEN", "stay");
    }
    RecordingShell shell;
    auto watched = first_server();
    watched.app = shell.handle();
    watched.window_loss = std::make_shared<WindowLoss>();
    const auto report = [&] { report_window_lost(*watched.window_loss, job_->waker(), "sem navegador"); };
    bool entered = false;
    std::thread reporter;
    const WatcherHooks hooks{.pause = c.pause, .entering = [&](WatchState state) {
                               if (state != c.lost_in || std::exchange(entered, true)) return;
                               if (!c.reported_after) return report();
                               reporter = std::thread([&] {
                                 std::this_thread::sleep_for(*c.reported_after);
                                 report();
                               });
                             }};

    const auto start = std::chrono::steady_clock::now();
    const auto ended = watch_server(watched, flags_, hooks);
    const auto took = std::chrono::steady_clock::now() - start;
    if (reporter.joinable()) reporter.join();

    ASSERT_FALSE(ended.ok()) << c.name;
    EXPECT_EQ(error_text(ended), "não consegui abrir a janela: sem navegador") << c.name;
    EXPECT_EQ(shell.scripts().size(), c.restarts) << c.name;
    EXPECT_LT(took, 60s) << c.name;
    EXPECT_FALSE(flags_.server_stopped) << c.name;
    const long server = static_cast<long>(watched.current.process.id);
    if (!c.server_exits) {
      EXPECT_FALSE(testing::process_gone(server)) << c.name;
    }
    job_.reset();
    EXPECT_TRUE(testing::process_ends(std::to_string(server))) << c.name;
  }
}

// Runs last as long as the clock says: each wait takes the next duration.
WatcherHooks clock_with_runs(std::deque<std::chrono::seconds> runs) {
  auto state =
      std::make_shared<std::pair<std::chrono::steady_clock::time_point, std::deque<std::chrono::seconds>>>(
          std::chrono::steady_clock::time_point{}, std::move(runs));
  auto starting = std::make_shared<bool>(true);
  return WatcherHooks{.now = [state, starting] {
    auto& [now, remaining] = *state;
    if (!*starting && !remaining.empty()) {
      now += remaining.front();
      remaining.pop_front();
    }
    *starting = !*starting;
    return now;
  }};
}

TEST_F(WatchTest, ALongRunStartsANewSeries) {
  standin_.then_exits(1);
  struct Case {
    std::deque<std::chrono::seconds> runs;
    std::size_t restarts;
  };
  const std::vector<Case> cases = {
      {{61s, 1s, 1s, 1s}, 3},  // count 1 after the long run, then 2, 3, give up
      {{1s, 61s, 1s, 1s, 1s}, 4},  // 1, back to 1, 2, 3, give up
      {{60s, 60s, 60s, 60s}, 3},  // exactly a minute is still quick
  };
  for (const auto& c : cases) {
    RecordingShell shell;
    auto watched = first_server();
    watched.app = shell.handle();
    const auto ended = watch_server(watched, flags_, clock_with_runs(c.runs));
    EXPECT_FALSE(ended.ok());
    EXPECT_EQ(shell.scripts().size(), c.restarts);
  }
}

TEST_F(WatchTest, ARestartOnAnotherPortEndsTheWatch) {
  standin_.then_exits(1);
  auto watched = first_server();
  watched.current.port = 4322;
  const auto ended = watch_server(watched, flags_);
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(error_text(ended),
            "Não consegui reiniciar o servidor: o servidor subiu na porta 4321, esperada 4322.");
}

TEST_F(WatchTest, ARestartEndsWhatTheEndedServerLeftRunning) {
  const auto child_pid = data_ / "child";
  standin_.then_exits(1);
  standin_.leaves_a_child(child_pid);
  std::string second_child;
  shell_.on_script = [&](std::size_t) {
    second_child = testing::read_file(child_pid);
    flags_.shutting_down = true;
  };
  auto watched = first_server();
  const std::string leftover = testing::read_file(child_pid);
  const auto ended = watch_server(watched, flags_);
  EXPECT_TRUE(ended.ok());
  EXPECT_NE(second_child, leftover);
  EXPECT_TRUE(testing::process_ends(leftover));
}

}  // namespace
}  // namespace dorv
