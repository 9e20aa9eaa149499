#include "platform/file.h"

#include <vector>

namespace dorv::platform {

// One 64 KiB block is reused for each read, so memory stays constant however long the stream is.
Status discard_by_reading(File& file) {
  std::vector<char> block(std::size_t{64} * 1024);
  for (;;) {
    const auto count = read_some(file, block);
    if (!count) return count.failure();
    if (count.value() == 0) return Ok{};
  }
}

}  // namespace dorv::platform
