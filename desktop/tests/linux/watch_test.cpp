// The watcher on Linux: what a run of restarts leaves behind in this process,
// counted in /proc.
#include "supervisor/watch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "supervisor/launch.h"
#include "supervisor/secrets.h"
#include "support/recording_shell.h"
#include "support/standin.h"
#include "support/temp_folder.h"

namespace dorv {
namespace {

using namespace std::chrono_literals;

std::size_t entries(const char* folder) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) (void)entry, ++count;
  return count;
}

TEST(WatchOnLinux, RestartsOnRequestWithoutLimitAndLeaksNothing) {
  testing::StandinServer standin;
  standin.reports_port(4321);
  standin.then_exits(75);
  testing::TempFolder data;
  testing::RecordingShell shell;
  ShutdownFlags flags;
  auto job = create_server_job();
  ASSERT_TRUE(job.ok()) << error_text(job);
  std::size_t descriptors_after_first = 0;
  std::size_t threads_after_first = 0;
  shell.on_script = [&](std::size_t count) {
    if (count == 1) {
      descriptors_after_first = entries("/proc/self/fd");
      threads_after_first = entries("/proc/self/task");
    }
    if (count == 8) flags.shutting_down = true;
  };
  const std::string token = random_hex_secret(24);
  auto server =
      launch_server(LaunchRequest{standin.app(), data.path(), &job.value(), token, random_hex_secret(32), 0});
  ASSERT_TRUE(server.ok()) << error_text(server);
  WatchedServer watched{server.value(), standin.app(), data.path(), &job.value(), token, shell.handle()};
  const auto ended = watch_server(watched, flags);

  EXPECT_TRUE(ended.ok()) << error_text(ended);
  EXPECT_TRUE(flags.server_stopped);
  const auto scripts = shell.scripts();
  ASSERT_EQ(scripts.size(), 8u);
  EXPECT_THAT(scripts.front(), ::testing::StartsWith(testing::renewal_of_a_new_launch));
  // Reader threads end with their server's output and close their end of its
  // pipe as they go; allow the last one a moment on a loaded machine.
  for (int i = 0; i < 250 && (entries("/proc/self/task") > threads_after_first ||
                              entries("/proc/self/fd") > descriptors_after_first);
       ++i)
    std::this_thread::sleep_for(20ms);
  EXPECT_LE(entries("/proc/self/fd"), descriptors_after_first);
  EXPECT_LE(entries("/proc/self/task"), threads_after_first);
}

}  // namespace
}  // namespace dorv
