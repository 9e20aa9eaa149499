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

// Keeps the failure for the watcher.
void note_window_lost(WindowLoss& loss, std::string failure);

// Keeps the failure for the watcher, then asks the server to stop, which
// wakes the watcher; the request goes from a thread of its own, so the
// shell's UI thread, which reports, never waits for it.
void report_window_lost(const std::shared_ptr<WindowLoss>& loss, std::uint16_t port, std::string token,
                        std::string failure);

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

// Where run times come from; tests make a run last as long as they need.
struct WatcherClock {
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
};

// The quick-failure count after a server ended with `exit_code` after
// `run_time`, or nothing when it is time to give up.
std::optional<unsigned> next_quick_failure_count(int exit_code, std::chrono::steady_clock::duration run_time,
                                                 unsigned count);

// Ok when it ended because the program is closing (the server-stopped flag is
// then set); otherwise the error text that ends the program, also when the
// main window was lost meanwhile.
Status watch_server(WatchedServer& watched, ShutdownFlags& flags = shutdown_flags(),
                    const WatcherClock& clock = {});

// Renews the main window's session through the new launch's entry ticket,
// then loads the root page of the same server in place.
void reload_main_view(platform::AppHandle app, std::uint16_t port, std::string_view ticket);

}  // namespace dorv
