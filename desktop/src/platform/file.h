// Files and pipes as owned handles. The handle is stored as an integer wide
// enough for a descriptor or a HANDLE; each platform file gives it meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "common/result.h"

namespace dorv::platform {

class File {
 public:
  using Native = std::intptr_t;
  static constexpr Native invalid = -1;

  File() = default;
  explicit File(Native native) : native_(native) {}
  File(File&& other) noexcept : native_(other.release()) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      close();
      native_ = other.release();
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }

  bool valid() const { return native_ != invalid; }
  Native native() const { return native_; }
  Native release() {
    const Native native = native_;
    native_ = invalid;
    return native;
  }
  void close();

 private:
  Native native_ = invalid;
};

struct Pipe {
  File read;  // stays with the shell
  File write;  // handed to a child
};

// Not inherited by any child unless it is given as one of its standard streams.
// `buffer_size` is a wish (0: the system's default); a system that refuses it
// keeps its default.
Result<Pipe> make_pipe(std::size_t buffer_size = 0);

// The null device, open for reading and writing.
Result<File> open_null_device();

// Creates `path` or truncates it; write-only, shared for reading, writing and
// deleting with other processes. The file is the user's alone, whether made
// now or found (0600 on Linux, whatever the umask or its mode before); on
// Linux one found that belongs to another user, or a link, is left as it is
// and refused. Error text: the system's description, or whose the file is.
Result<File> create_truncated(const std::filesystem::path& path);

// Creates `folder` with all its missing parents, each one it creates the
// user's alone (0700 on Linux, whatever the umask); parents that exist keep
// their mode. `folder` itself, made now or found, is the user's alone (on
// Linux 0700, whatever it was); on Linux one that belongs to another user,
// or a link to such a folder, is left as it is and refused. Error text: the
// system's description, or "pertence a outro usuário (<name>)".
Status create_private_folders(const std::filesystem::path& folder);

// Up to `buffer.size()` bytes; 0 at the end of the stream (a pipe whose writer
// is gone counts as ended). An interrupted read is repeated.
Result<std::size_t> read_some(File& file, std::span<char> buffer);

// Reads to the end of the stream and keeps nothing, at the least cost the
// system offers. Error text: why reading stopped before the end.
Status discard_to_end(File& file);

// The same by reading block after block, where nothing cheaper is offered.
Status discard_by_reading(File& file);

}  // namespace dorv::platform
