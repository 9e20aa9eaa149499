#include "platform/folder_lock.h"

#include <algorithm>
#include <thread>

namespace dorv::platform {
namespace {

// Neither flock nor LockFileEx offers a wait with a bound (a pending
// overlapped LockFileEx is never completed under Wine, and a blocking flock
// on a thread of its own would take the lock after we stopped waiting), so
// the wait is a retry. It happens only at a start that finds the folder in
// use, for the few seconds a previous run takes to end.
constexpr auto retry_interval = std::chrono::milliseconds(100);

}  // namespace

Result<FolderLock, FolderLockFailure> lock_within(std::chrono::milliseconds patience,
                                                  const LockAttempt& attempt) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    auto tried = attempt();
    if (!tried) return tried.failure();
    if (tried.value()) return std::move(*tried.value());
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return FolderLockFailure{FolderLockFailure::Kind::held, {}};
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(retry_interval, deadline - now));
  }
}

}  // namespace dorv::platform
