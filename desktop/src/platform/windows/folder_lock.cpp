// LockFileEx on the first byte of the lock file: the lock belongs to this
// handle, which no child inherits, and goes with it when the process ends,
// however it ends, as the job's servers do.
#include "platform/folder_lock.h"

#include <memory>
#include <optional>

#include "platform/windows/win32.h"

namespace dorv::platform {
namespace {

FolderLockFailure failed(DWORD code) { return {FolderLockFailure::Kind::failed, win32::error_text(code)}; }

}  // namespace

// Shared for reading, writing and deleting, as the log is: another start
// must be able to open it to try its own lock.
Result<FolderLock, FolderLockFailure> lock_folder(const std::filesystem::path& lock_file,
                                                  std::chrono::milliseconds patience) {
  HANDLE opened = CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return failed(GetLastError());
  auto file = std::make_shared<File>(reinterpret_cast<File::Native>(opened));
  return lock_within(patience, [file]() -> Result<std::optional<FolderLock>, FolderLockFailure> {
    OVERLAPPED first_byte{};
    if (LockFileEx(reinterpret_cast<HANDLE>(file->native()),
                   LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first_byte)) {
      return std::optional<FolderLock>(FolderLock(std::move(*file)));
    }
    const DWORD failure = GetLastError();
    if (failure == ERROR_LOCK_VIOLATION) return std::optional<FolderLock>();
    return failed(failure);
  });
}

}  // namespace dorv::platform
