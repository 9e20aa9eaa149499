// The three flags through which the close flow and the server watcher meet.
// Each is set once and never cleared, except close-in-progress, which a
// declined close question clears.
#pragma once

#include <atomic>

namespace dorv {

struct ShutdownFlags {
  std::atomic<bool> close_in_progress{false};
  std::atomic<bool> shutting_down{false};   // set by the close flow before it stops the server
  std::atomic<bool> server_stopped{false};  // set by the watcher once that server has ended
};

// The flags of this process.
ShutdownFlags& shutdown_flags();

}  // namespace dorv
