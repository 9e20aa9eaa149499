#include "supervisor/watch.h"

#include "common/fatal.h"
#include "common/text.h"
#include "supervisor/control.h"
#include "supervisor/secrets.h"

namespace dorv {
namespace {

std::optional<std::string> lost_window(const WatchedServer& watched) {
  if (!watched.window_loss) return std::nullopt;
  std::lock_guard lock(watched.window_loss->mutex);
  return watched.window_loss->failure;
}

// Only a lost window wakes the job yet; a wake stays, so a watcher woken for
// no reason it knows could never wait again.
Status end_on_wake(const WatchedServer& watched) {
  if (auto lost = lost_window(watched)) return error(window_failure_text(*lost));
  broken_assumption("the watcher was woken with no reason to stop");
}

}  // namespace

std::string window_failure_text(std::string_view failure) {
  return "não consegui abrir a janela: " + std::string(failure);
}

// Noted before the wake, so that the woken watcher finds why.
void report_window_lost(WindowLoss& loss, const platform::JobWaker& waker, std::string failure) {
  {
    std::lock_guard lock(loss.mutex);
    if (!loss.failure) loss.failure = std::move(failure);
  }
  waker.wake();
}

std::optional<unsigned> next_quick_failure_count(int exit_code, std::chrono::steady_clock::duration run_time,
                                                 unsigned count) {
  // Starting from 0, quick ends take the count to 1, 2 and 3, and the fourth gives up. A run of
  // over 60 s restarts the count at 1, since its own end counts; a requested restart clears it
  // however short the run was.
  if (exit_code == restart_on_request_exit_code) return 0;
  if (run_time > long_run_threshold) return 1;
  if (count >= restart_limit) return std::nullopt;
  return count + 1;
}

Status watch_server(WatchedServer& watched, ShutdownFlags& flags, const WatcherHooks& hooks) {
  unsigned count = 0;  // quick failures in a row, the ended server's included
  WatchState state = WatchState::waiting;
  for (;;) {
    if (hooks.entering) hooks.entering(state);
    switch (state) {
      case WatchState::waiting: {
        const auto run_start = hooks.now();
        const auto ended = watched.job->wait_unless_woken(watched.current.process);
        if (!ended) return error("falha ao acompanhar o servidor: " + error_text(ended));
        if (ended->kind == platform::WaitEnd::Kind::woken) return end_on_wake(watched);
        if (flags.shutting_down.load()) {
          announce_server_stopped(flags);
          return Ok{};
        }
        const int exit_code = ended->exit_code;
        const auto next_count = next_quick_failure_count(exit_code, hooks.now() - run_start, count);
        if (!next_count) {
          return error("O servidor do Dorv parou repetidamente (último código: " + std::to_string(exit_code) +
                       "). Veja " + utf8_of(server_log_path(watched.data_folder)) + ".");
        }
        count = *next_count;
        state = WatchState::pausing;
        break;
      }
      case WatchState::pausing:
        if (watched.job->sleep_unless_woken(hooks.pause)) return end_on_wake(watched);
        state = WatchState::launching;
        break;
      case WatchState::launching: {
        // Whatever the ended server started (a build, a conversation tool) would
        // keep writing the data folder beside the new server and may hold its port.
        watched.job->end_all_processes();
        const std::string ticket = random_hex_secret(32);
        auto restarted = launch_server(LaunchRequest{
            .app_folder = watched.app_folder,
            .data_folder = watched.data_folder,
            .job = watched.job,
            .token = watched.token,
            .ticket = ticket,
            .expected_port = watched.current.port,
            .readiness_limit = watched.readiness_limit,
        });
        if (!restarted) return error("Não consegui reiniciar o servidor: " + error_text(restarted));
        watched.current = restarted.value();
        reload_main_view(watched.app, watched.current.port, ticket);
        state = WatchState::waiting;
        break;
      }
    }
  }
}

// The ticket goes only to the new server's own listener: checked once it
// listens, and it holds the port from then on. A listener that is not the
// person's own gets nothing, and the page goes to the root without it.
void reload_main_view(platform::AppHandle app, std::uint16_t port, std::string_view ticket) {
  const bool own = check_server_is_own(port).ok();
  app->renew_and_reload("main", own ? entry_address(port, ticket) : std::string());
}

}  // namespace dorv
