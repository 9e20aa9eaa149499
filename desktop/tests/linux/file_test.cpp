// Pipes, the discarding of what a child writes, and the files and folders
// the shell makes in the user's data.
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "platform/linux/private_folder.h"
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

// An older installation, a restored backup or a copy made under umask 022
// left the data open to others: the folder named and the shell's file
// there become the user's alone, whatever they were; the folders above
// are the person's business and keep their mode.
TEST(PrivateData, WhatExistsIsMadeTheUsersAloneAndTheFoldersAboveKeepTheirMode) {
  struct Case {
    const char* name;
    mode_t folder_mode;
    mode_t log_mode;
    bool named_through_link;  // the folder named is a link to the user's own folder
  };
  const Case cases[] = {
      {"open to all", 0755, 0644, false},
      {"open to the group", 0750, 0640, false},
      {"writable by all, sticky", 01777, 0666, false},
      {"closed even to its owner", 0000, 0600, false},
      {"already private", 0700, 0644, false},
      {"a link to an open folder of the user's", 0755, 0644, true},
  };
  const ScopedUmask scoped(022);
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    const testing::TempFolder folder;
    std::filesystem::create_directories(folder / "above/data");
    testing::write_file(folder / "above/data/log", "old lines");
    chmod((folder / "above/data/log").c_str(), each.log_mode);
    chmod((folder / "above/data").c_str(), each.folder_mode);
    chmod((folder / "above").c_str(), 0755);
    auto named = folder / "above/data";
    if (each.named_through_link) {
      named = folder / "link";
      std::filesystem::create_symlink(folder / "above/data", named);
    }

    const Status made = create_private_folders(named);
    ASSERT_TRUE(made.ok()) << error_text(made);
    auto file = create_truncated(named / "log");
    ASSERT_TRUE(file.ok()) << error_text(file);

    EXPECT_EQ(mode_of(folder / "above"), "755");
    EXPECT_EQ(mode_of(folder / "above/data"), "700");
    EXPECT_EQ(mode_of(folder / "above/data/log"), "600");
    EXPECT_EQ(testing::read_file(folder / "above/data/log"), "");
  }
}

// What belongs to another user is never used, nor changed, whichever way it
// is reached: the reason names the owner. Only root can give a file away.
TEST(PrivateData, WhatBelongsToAnotherUserIsLeftAsItIsAndRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to user nobody needs root";
  constexpr uid_t nobody = 65534;
  const testing::TempFolder folder;
  std::filesystem::create_directories(folder / "theirs");
  testing::write_file(folder / "theirs/log", "their lines");
  testing::write_file(folder / "ours/log", "their lines");
  const std::pair<const char*, mode_t> given[] = {{"theirs", 0755}, {"theirs/log", 0644}, {"ours/log", 0644}};
  for (const auto& [each, mode] : given) {
    ASSERT_EQ(chown((folder / each).c_str(), nobody, nobody), 0) << each;
    chmod((folder / each).c_str(), mode);
  }
  std::filesystem::create_symlink(folder / "theirs", folder / "link-to-theirs");

  const std::string refused = "pertence a outro usuário (nobody)";
  for (const char* named : {"theirs", "link-to-theirs", "link-to-theirs/"}) {
    SCOPED_TRACE(named);
    const Status made = create_private_folders(folder / named);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(error_text(made), refused);
  }
  for (const char* file : {"theirs/log", "ours/log", "link-to-theirs/log"}) {
    SCOPED_TRACE(file);
    const auto created = create_truncated(folder / file);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(error_text(created), refused);
  }
  EXPECT_EQ(mode_of(folder / "theirs"), "755");
  EXPECT_EQ(mode_of(folder / "theirs/log"), "644");
  EXPECT_EQ(testing::read_file(folder / "theirs/log"), "their lines");
  EXPECT_EQ(testing::read_file(folder / "ours/log"), "their lines");
}

// The shell's files are never links: none is written through, wherever it
// leads; and a file where a folder should be is reported.
TEST(PrivateData, NoFileIsWrittenThroughALinkAndAFileInTheWayIsReported) {
  const testing::TempFolder folder;
  testing::write_file(folder / "kept", "kept lines");
  std::filesystem::create_symlink(folder / "nowhere", folder / "dangling");
  std::filesystem::create_symlink(folder / "kept", folder / "to-a-file");
  for (const char* link : {"dangling", "to-a-file"}) {
    EXPECT_FALSE(create_truncated(folder / link).ok()) << link;
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "nowhere"));
  EXPECT_EQ(testing::read_file(folder / "kept"), "kept lines");

  testing::write_file(folder / "in-the-way", "");
  for (const char* below : {"in-the-way", "in-the-way/data", "in-the-way/data/logs"}) {
    const Status made = create_private_folders(folder / below);
    ASSERT_FALSE(made.ok()) << below;
    EXPECT_EQ(error_text(made), "Not a directory") << below;
  }
}

// The engine's storage of an older version is closed where it is found,
// and nothing is made where there is none.
TEST(PrivateData, AFolderOnlyFoundIsMadePrivateAndAMissingOneStaysMissing) {
  const testing::TempFolder folder;
  std::filesystem::create_directories(folder / "old");
  chmod((folder / "old").c_str(), 0755);
  auto found = make_folder_private(folder / "old");
  ASSERT_TRUE(found.ok()) << error_text(found);
  EXPECT_TRUE(found.value());
  EXPECT_EQ(mode_of(folder / "old"), "700");

  auto missing = make_folder_private(folder / "missing");
  ASSERT_TRUE(missing.ok()) << error_text(missing);
  EXPECT_FALSE(missing.value());
  EXPECT_EQ(mode_of(folder / "missing"), "missing");
}

}  // namespace
}  // namespace dorv::platform
