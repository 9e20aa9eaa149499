// Pipes and the discarding of what a child writes.
#include "platform/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace dorv::platform {
namespace {

// Everything the writer sends is taken, whatever the pipe's size, and a
// reader that is no pipe (a file) is read to its end all the same.
TEST(DiscardToEnd, TakesEverythingFromAPipeOrAFile) {
  for (const std::size_t wish : {std::size_t{0}, std::size_t{1} << 20}) {
    auto pipe = make_pipe(wish);
    ASSERT_TRUE(pipe.ok()) << error_text(pipe);
    if (wish > 0) {
      EXPECT_EQ(fcntl(static_cast<int>(pipe->read.native()), F_GETPIPE_SZ), static_cast<int>(wish));
    }
    std::size_t written = 0;
    std::thread writer([&, end = std::move(pipe->write)] {
      const std::string block(100'000, 'x');
      for (int round = 0; round < 50; ++round) {
        const ssize_t count = write(static_cast<int>(end.native()), block.data(), block.size());
        if (count > 0) written += static_cast<std::size_t>(count);
      }
    });
    const Status discarded = discard_to_end(pipe->read);
    writer.join();
    EXPECT_TRUE(discarded.ok()) << error_text(discarded);
    EXPECT_EQ(written, std::size_t{5'000'000});
  }

  const testing::TempFolder folder;
  const auto path = folder / "output";
  {
    auto file = create_truncated(path);
    ASSERT_TRUE(file.ok());
    ASSERT_EQ(write(static_cast<int>(file->native()), "abc", 3), 3);
  }
  File file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(discard_to_end(file).ok());
  EXPECT_EQ(lseek(static_cast<int>(file.native()), 0, SEEK_CUR), 3);
}

}  // namespace
}  // namespace dorv::platform
