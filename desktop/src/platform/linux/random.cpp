/*
 * Fills a buffer with random bytes from the kernel, or ends in broken_assumption.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

#include "common/fatal.h"

namespace dorv::platform {

void fill_random(std::span<std::byte> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    // One call may return less than asked: after 256 of 1000 bytes, the next asks for 744.
    const ssize_t count = getrandom(buffer.data() + filled, buffer.size() - filled, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      broken_assumption("getrandom failed: the system has no usable random generator");
    }
    filled += static_cast<std::size_t>(count);
  }
}

}  // namespace dorv::platform
