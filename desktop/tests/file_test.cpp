// Pipes, the discarding of what a child writes, and the files and folders
// the shell makes in the user's data.
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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

// The mode bits of what is at `path`, in octal, as ls would show them.
std::string mode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return "missing";
  char text[8];
  std::snprintf(text, sizeof text, "%o", info.st_mode & 07777);
  return text;
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(umask(mask)) {}
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;
  ~ScopedUmask() { umask(previous_); }

 private:
  mode_t previous_;
};

TEST(PrivateData, WhatIsMadeIsTheUsersAloneWhateverTheUmask) {
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    const testing::TempFolder folder;
    const ScopedUmask scoped(mask);
    // With a trailing separator, as a folder may be named.
    const Status made = create_private_folders(folder / "a/b/c/");
    ASSERT_TRUE(made.ok()) << error_text(made);
    for (const char* each : {"a", "a/b", "a/b/c"}) EXPECT_EQ(mode_of(folder / each), "700") << each;

    auto file = create_truncated(folder / "a/b/c/log");
    ASSERT_TRUE(file.ok()) << error_text(file);
    EXPECT_EQ(mode_of(folder / "a/b/c/log"), "600");
    EXPECT_EQ(write(static_cast<int>(file->native()), "x", 1), 1);
  }
}

// A person may have opened a folder or a file to others on purpose.
TEST(PrivateData, WhatExistsKeepsItsModeAndAFileInTheWayIsReported) {
  const testing::TempFolder folder;
  std::filesystem::create_directories(folder / "shared/inner");
  chmod((folder / "shared").c_str(), 0755);
  chmod((folder / "shared/inner").c_str(), 0750);
  testing::write_file(folder / "shared/inner/log", "old lines");
  chmod((folder / "shared/inner/log").c_str(), 0644);

  ASSERT_TRUE(create_private_folders(folder / "shared/inner").ok());
  ASSERT_TRUE(create_private_folders(folder / "shared/inner/new").ok());
  auto file = create_truncated(folder / "shared/inner/log");
  ASSERT_TRUE(file.ok()) << error_text(file);

  EXPECT_EQ(mode_of(folder / "shared"), "755");
  EXPECT_EQ(mode_of(folder / "shared/inner"), "750");
  EXPECT_EQ(mode_of(folder / "shared/inner/new"), "700");
  EXPECT_EQ(mode_of(folder / "shared/inner/log"), "644");
  EXPECT_EQ(testing::read_file(folder / "shared/inner/log"), "");

  // A link leading nowhere is no file of ours to create through.
  std::filesystem::create_symlink(folder / "nowhere", folder / "shared/inner/dangling");
  EXPECT_FALSE(create_truncated(folder / "shared/inner/dangling").ok());
  EXPECT_FALSE(std::filesystem::exists(folder / "nowhere"));

  testing::write_file(folder / "in-the-way", "");
  for (const char* below : {"in-the-way", "in-the-way/data", "in-the-way/data/logs"}) {
    const Status made = create_private_folders(folder / below);
    ASSERT_FALSE(made.ok()) << below;
    EXPECT_EQ(error_text(made), "Not a directory") << below;
  }
}

}  // namespace
}  // namespace dorv::platform
