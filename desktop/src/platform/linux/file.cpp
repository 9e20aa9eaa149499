#include "platform/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/errno_text.h"

namespace dorv::platform {

void File::close() {
  // Retrying close on EINTR could close a descriptor another thread just got.
  if (valid()) ::close(static_cast<int>(release()));
}

Result<Pipe> make_pipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return error(errno_text(errno));
  return Pipe{File(ends[0]), File(ends[1])};
}

Result<File> open_null_device() {
  const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) return error(errno_text(errno));
  return File(fd);
}

Result<File> create_truncated(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return error(errno_text(errno));
  return File(fd);
}

Result<std::size_t> read_some(File& file, std::span<char> buffer) {
  for (;;) {
    const ssize_t count = read(static_cast<int>(file.native()), buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno == EINTR) continue;
    return error(errno_text(errno));
  }
}

}  // namespace dorv::platform
