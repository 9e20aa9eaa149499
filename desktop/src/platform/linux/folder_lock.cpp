// flock, not fcntl's record locks: a flock lock belongs to the open file, so
// the copy of it handed to the job keeper holds the lock too, and it goes
// only with the last copy.
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "platform/linux/errno_text.h"

namespace dorv::platform {
namespace {

FolderLockFailure failed(int number) { return {FolderLockFailure::Kind::failed, errno_text(number)}; }

}  // namespace

Result<FolderLock, FolderLockFailure> lock_folder(const std::filesystem::path& lock_file,
                                                  std::chrono::milliseconds patience) {
  const int descriptor = open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) return failed(errno);
  auto file = std::make_shared<File>(descriptor);
  return lock_within(patience, [file]() -> Result<std::optional<FolderLock>, FolderLockFailure> {
    int locked;
    do {
      locked = flock(static_cast<int>(file->native()), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) return std::optional<FolderLock>(FolderLock(std::move(*file)));
    if (errno == EWOULDBLOCK) return std::optional<FolderLock>();
    return failed(errno);
  });
}

}  // namespace dorv::platform
