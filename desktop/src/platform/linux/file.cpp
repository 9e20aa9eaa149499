#include "platform/file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/linux/errno_text.h"
#include "platform/linux/private_folder.h"

namespace dorv::platform {
namespace {

// The umask may have narrowed the mode; it is set whole. 0 or the errno value.
int make_new_private_folder(const std::filesystem::path& folder) {
  if (mkdir(folder.c_str(), 0700) != 0) return errno;
  if (chmod(folder.c_str(), 0700) != 0) return errno;
  return 0;
}

// Only the folders it makes are touched: the parents that exist (the home,
// ~/.local/share) are the person's business. 0, EEXIST when `folder` itself
// was there, or the errno value.
int make_missing_folders(const std::filesystem::path& folder) {
  int failure = make_new_private_folder(folder);
  if (failure == ENOENT) {
    const auto parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
      const int parent_failure = make_missing_folders(parent);
      if (parent_failure != 0 && parent_failure != EEXIST) return parent_failure;
      failure = make_new_private_folder(folder);
    }
  }
  return failure;
}

// By name when the system knows one, so the person can tell whose it is.
std::string owned_by_another_text(uid_t owner) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  const bool named = getpwuid_r(owner, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr;
  return "pertence a outro usuário (" +
         (named ? std::string(entry.pw_name) : "uid " + std::to_string(owner)) + ")";
}

}  // namespace

// Opened as a path, which needs no permission on the folder, so that one its
// owner closed even to themselves (0000) is opened again; the mode is then
// set on that very folder through the descriptor's name in /proc, never
// through a name that could since lead elsewhere.
Result<bool> make_folder_private(const std::filesystem::path& folder) {
  const int opened = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) {
    if (errno == ENOENT) return false;
    return error(errno_text(errno));
  }
  const File owned(opened);
  struct stat found {};
  if (fstat(opened, &found) != 0) return error(errno_text(errno));
  if (found.st_uid != geteuid()) return error(owned_by_another_text(found.st_uid));
  if ((found.st_mode & 07777) == 0700) return true;
  const std::string by_descriptor = "/proc/self/fd/" + std::to_string(opened);
  if (chmod(by_descriptor.c_str(), 0700) != 0) return error(errno_text(errno));
  return true;
}

void File::close() {
  // Retrying close on EINTR could close a descriptor another thread just got.
  if (valid()) ::close(static_cast<int>(release()));
}

Result<Pipe> make_pipe(std::size_t buffer_size) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return error(errno_text(errno));
  Pipe pipe{File(ends[0]), File(ends[1])};
  // Above /proc/sys/fs/pipe-max-size an unprivileged program is refused.
  if (buffer_size > 0) fcntl(ends[0], F_SETPIPE_SZ, static_cast<int>(buffer_size));
  return pipe;
}

Result<File> open_null_device() {
  const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) return error(errno_text(errno));
  return File(fd);
}

// The mode is set whole, since the umask could leave a new file narrower
// than the owner's read and write, and an older version (or a restored copy)
// left existing ones open to others. An existing file is truncated only once
// it is known to be the user's own, and never through a link: the shell's
// files here are never links.
Result<File> create_truncated(const std::filesystem::path& path) {
  const int created = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (created >= 0) {
    File file(created);
    if (fchmod(created, 0600) != 0) return error(errno_text(errno));
    return file;
  }
  if (errno != EEXIST) return error(errno_text(errno));
  const int existing = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (existing < 0) return error(errno_text(errno));
  File file(existing);
  struct stat found {};
  if (fstat(existing, &found) != 0) return error(errno_text(errno));
  if (found.st_uid != geteuid()) return error(owned_by_another_text(found.st_uid));
  if ((found.st_mode & 07777) != 0600 && fchmod(existing, 0600) != 0) return error(errno_text(errno));
  if (ftruncate(existing, 0) != 0) return error(errno_text(errno));
  return file;
}

Status create_private_folders(const std::filesystem::path& folder) {
  const int failure = make_missing_folders(folder);
  if (failure != 0 && failure != EEXIST) return error(errno_text(failure));
  auto made = make_folder_private(folder);
  if (!made) return made.failure();
  if (!made.value()) return error(errno_text(ENOENT));  // removed by someone else meanwhile
  return Ok{};
}

Result<std::size_t> read_some(File& file, std::span<char> buffer) {
  for (;;) {
    const ssize_t count = read(static_cast<int>(file.native()), buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno == EINTR) continue;
    return error(errno_text(errno));
  }
}

// From a pipe the bytes go to the null device inside the kernel: they are
// never copied into this process, a fifth less work per byte than reading.
Status discard_to_end(File& file) {
  const auto null_device = open_null_device();
  if (!null_device) return discard_by_reading(file);
  const int null = static_cast<int>(null_device->native());
  for (;;) {
    const ssize_t moved = splice(static_cast<int>(file.native()), nullptr, null, nullptr, 1 << 20, 0);
    if (moved == 0) return Ok{};
    if (moved > 0) continue;
    if (errno == EINTR) continue;
    if (errno == EINVAL) return discard_by_reading(file);  // not a pipe
    return error(errno_text(errno));
  }
}

}  // namespace dorv::platform
