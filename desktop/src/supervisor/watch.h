// The watcher: keeps the local server running for the whole run of the shell,
// restarting it when it ends, and gives up on a server that keeps dying.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/job.h"
#include "platform/shell.h"
#include "supervisor/launch.h"
#include "supervisor/shutdown_flags.h"

namespace dorv {

inline constexpr std::chrono::seconds long_run_threshold{60};
inline constexpr unsigned restart_limit = 3;
inline constexpr int restart_on_request_exit_code = 75;
inline constexpr std::chrono::milliseconds restart_pause{400};

// The main window's web view, lost and not built again, as the shell
// reports it (its text for why): the watcher then ends the run as for a
// failure of its own.
struct WindowLoss {
  std::mutex mutex;
  std::optional<std::string> failure;
};

// What the person is told when the main window cannot be had.
std::string window_failure_text(std::string_view failure);

// Keeps the first failure for the watcher, then wakes it through the job
// (`waker`). From any thread: the shell's UI thread, which reports, takes a
// lock that nobody holds for long and writes to a kernel object, and waits
// for nothing.
void report_window_lost(WindowLoss& loss, const platform::JobWaker& waker, std::string failure);

struct WatchedServer {
  RunningServer current;  // replaced at each restart
  std::filesystem::path app_folder;
  std::filesystem::path data_folder;
  platform::ServerJob* job = nullptr;
  std::string token;
  platform::AppHandle app;  // reaches the main window
  std::chrono::seconds readiness_limit = readiness_time_limit;  // for each restart
  std::shared_ptr<WindowLoss> window_loss = nullptr;  // none: no window to lose
};

// The watcher's states, named as a process supervisor names its own.
// Waiting for the server: its end leads to the pause, or ends the watch when
// the program is closing or the server keeps dying. Pausing before a
// restart: a real sleep (restart_pause) that the job's wake cuts short, then
// launching. Launching: ends what the ended server left, starts the next and
// reloads the window, then waiting again. A wake of the job ends the watch
// from a wait or a pause; a launch under way runs to its end, and the wait
// after it finds the wake at once, since a wake stays.
enum class WatchState { waiting, pausing, launching };

// Where run times come from, how long the pause before a restart lasts and
// who hears of each state as the watcher enters it: tests make a run last as
// long as they need, and wake the watcher in the state they choose.
struct WatcherHooks {
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
  std::chrono::milliseconds pause = restart_pause;
  std::function<void(WatchState)> entering = nullptr;
};

// The quick-failure count after a server ended with `exit_code` after
// `run_time`, or nothing when it is time to give up.
std::optional<unsigned> next_quick_failure_count(int exit_code, std::chrono::steady_clock::duration run_time,
                                                 unsigned count);

// Ok when it ended because the program is closing (the server-stopped flag is
// then set); otherwise the error text that ends the program, also when the
// main window was lost meanwhile (the job then woke it). The server may still
// run: closing the job ends it.
Status watch_server(WatchedServer& watched, ShutdownFlags& flags = shutdown_flags(),
                    const WatcherHooks& hooks = {});

// Renews the main window's session through the new launch's entry ticket,
// then loads the root page of the same server in place.
void reload_main_view(platform::AppHandle app, std::uint16_t port, std::string_view ticket);

}  // namespace dorv
