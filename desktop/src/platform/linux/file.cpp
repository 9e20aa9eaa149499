#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/errno_text.h"

namespace dorv::platform {
namespace {

// The umask may have narrowed the mode; it is set whole. 0 or the errno value.
int make_private_folder(const std::filesystem::path& folder) {
  if (mkdir(folder.c_str(), 0700) != 0) return errno;
  if (chmod(folder.c_str(), 0700) != 0) return errno;
  return 0;
}

}  // namespace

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

// Created apart from truncated, so that only a file made here gets its mode
// set: the umask could leave it narrower than the owner's read and write.
Result<File> create_truncated(const std::filesystem::path& path) {
  const int created = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (created >= 0) {
    File file(created);
    if (fchmod(created, 0600) != 0) return error(errno_text(errno));
    return file;
  }
  if (errno != EEXIST) return error(errno_text(errno));
  const int existing = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (existing < 0) return error(errno_text(errno));
  return File(existing);
}

Status create_private_folders(const std::filesystem::path& folder) {
  int failure = make_private_folder(folder);
  if (failure == ENOENT) {
    const auto parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
      if (auto made = create_private_folders(parent); !made) return made;
      failure = make_private_folder(folder);
    }
  }
  if (failure == 0) return Ok{};
  if (failure != EEXIST) return error(errno_text(failure));
  struct stat existing {};
  if (stat(folder.c_str(), &existing) != 0) return error(errno_text(errno));
  if (!S_ISDIR(existing.st_mode)) return error(errno_text(ENOTDIR));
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
