// The three flags through which the close flow and the server watcher meet.
// Each is set once and never cleared, except close-in-progress, which a
// declined close question clears.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace dorv {

struct ShutdownFlags {
  std::atomic<bool> close_in_progress{false};
  std::atomic<bool> shutting_down{false};  // set by the close flow before it stops the server
  std::atomic<bool> server_stopped{false};  // set by the watcher once that server has ended

  // The close flow waits for the server's end in short rounds; announcing
  // the end through these wakes it at once instead of at the end of a round.
  mutable std::mutex stop_mutex;
  mutable std::condition_variable stop_announced;
};

// The flags of this process.
ShutdownFlags& shutdown_flags();

// Sets the server-stopped flag and wakes every wait_for_server_stopped.
void announce_server_stopped(ShutdownFlags& flags);

// Waits at most `limit` for the server-stopped flag, waking as soon as it is
// announced; true once the flag is set.
bool wait_for_server_stopped(const ShutdownFlags& flags, std::chrono::milliseconds limit);

}  // namespace dorv
