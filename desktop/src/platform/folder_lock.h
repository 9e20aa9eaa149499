// One run at a time on a folder: an exclusive lock on a file in it, which
// the system lets go when the last holder of the lock's file ends, however
// it ends. A run that starts while another still works there waits a
// bounded time for it to let go.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"
#include "platform/file.h"

namespace dorv::platform {

class FolderLock {
 public:
  FolderLock() = default;
  explicit FolderLock(File file) : file_(std::move(file)) {}

  bool held() const { return file_.valid(); }
  // The open lock file; whoever holds a copy of it (a process it was handed
  // to) holds the lock with it.
  const File& file() const { return file_; }

 private:
  File file_;
};

struct FolderLockFailure {
  enum class Kind {
    held,  // someone else still held it when the wait ran out
    failed,  // the lock file could not be opened or locked
  } kind;
  std::string description;  // the system's words, for `failed`
};

// Takes the lock on `lock_file`, made (the user's alone) when missing; while
// someone else holds it, tries again until `patience` has passed. Blocks the
// calling (background) thread meanwhile.
Result<FolderLock, FolderLockFailure> lock_folder(const std::filesystem::path& lock_file,
                                                  std::chrono::milliseconds patience);

// ---- for the editions ----

// One try: the lock, nothing when someone else holds it, or the failure.
using LockAttempt = std::function<Result<std::optional<FolderLock>, FolderLockFailure>()>;

// Tries until the lock is taken, a try fails or `patience` has passed.
Result<FolderLock, FolderLockFailure> lock_within(std::chrono::milliseconds patience,
                                                  const LockAttempt& attempt);

}  // namespace dorv::platform
