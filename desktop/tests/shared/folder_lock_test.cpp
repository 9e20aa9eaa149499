// The data folder's lock, on both editions: a second taker waits for the
// first to let go, within its patience, and hears why it could not take it.
#include "platform/folder_lock.h"

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace dorv::platform {
namespace {

using namespace std::chrono_literals;
using dorv::testing::TempFolder;

TEST(FolderLock, ASecondTakerGetsTheLockOnceTheFirstLetsGoAndNotBefore) {
  TempFolder folder;
  const auto file = folder / "lock";
  std::optional<Result<FolderLock, FolderLockFailure>> first = lock_folder(file, 0ms);
  ASSERT_TRUE(*first) << first->failure().description;

  auto refused = lock_folder(file, 200ms);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.failure().kind, FolderLockFailure::Kind::held);

  // Let go while the second waits: it takes the lock then.
  auto second = std::async(std::launch::async, [&file] { return lock_folder(file, 60s); });
  std::this_thread::sleep_for(300ms);
  first.reset();
  auto taken = second.get();
  EXPECT_TRUE(taken) << (taken ? "" : taken.failure().description);
}

TEST(FolderLock, ALockFileThatCannotBeMadeIsAFailureInTheSystemsWords) {
  TempFolder folder;
  auto lock = lock_folder(folder / "no-such-folder" / "lock", 60s);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.failure().kind, FolderLockFailure::Kind::failed);
  EXPECT_FALSE(lock.failure().description.empty());
}

}  // namespace
}  // namespace dorv::platform
