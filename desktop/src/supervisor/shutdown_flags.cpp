#include "supervisor/shutdown_flags.h"

namespace dorv {

ShutdownFlags& shutdown_flags() {
  static ShutdownFlags flags;
  return flags;
}

void announce_server_stopped(ShutdownFlags& flags) {
  {
    // Set under the lock, so that a waiter between its look at the flag and
    // its sleep cannot miss the wake-up.
    std::lock_guard lock(flags.stop_mutex);
    flags.server_stopped.store(true);
  }
  flags.stop_announced.notify_all();
}

bool wait_for_server_stopped(const ShutdownFlags& flags, std::chrono::milliseconds limit) {
  std::unique_lock lock(flags.stop_mutex);
  return flags.stop_announced.wait_for(lock, limit, [&] { return flags.server_stopped.load(); });
}

}  // namespace dorv
