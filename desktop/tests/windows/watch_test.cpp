// The watcher over real stand-in servers: restarts on request without limit,
// gives up on a server that keeps dying.
#include "supervisor/watch.h"

#include "support.h"
#include "support/recording_shell.h"

namespace dorv::windows_test {
namespace {

class WatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = create_server_job();
    ASSERT_TRUE(created.ok()) << error_text(created);
    job_.emplace(std::move(created.value()));
  }

  WatchedServer first_server() {
    auto server = launch_server(LaunchRequest{app_.path(), data_.path(), &*job_, token_, std::nullopt, 0});
    EXPECT_TRUE(server.ok()) << error_text(server);
    return WatchedServer{server.value(), app_.path(), data_.path(), &*job_, token_, shell_.handle()};
  }

  TempFolder app_;
  TempFolder data_;
  const std::string token_ = random_hex_secret(24);
  const ScopedVariable node_{"DORV_NODE", utf8_of(built_program("standin_server"))};
  testing::RecordingShell shell_;
  ShutdownFlags flags_;
  // Declared last, so it is destroyed first, while the folders and the shell still exist.
  std::optional<platform::ServerJob> job_;
};

TEST_F(WatchTest, RestartsOnRequestUntilTheProgramCloses) {
  const ScopedVariable then("STANDIN_THEN", "exit:75");
  shell_.on_script = [&](std::size_t count) {
    // Five is beyond the three scripts of the crash test, so requested restarts are seen not to
    // use up that limit.
    if (count == 5) flags_.shutting_down = true;
  };
  auto watched = first_server();
  const auto ended = watch_server(watched, flags_);
  EXPECT_TRUE(ended.ok()) << error_text(ended);
  EXPECT_TRUE(flags_.server_stopped);
  EXPECT_EQ(shell_.scripts().size(), 5u);
}

TEST_F(WatchTest, GivesUpOnTheFourthQuickCrash) {
  const ScopedVariable then("STANDIN_THEN", "exit:1");
  auto watched = first_server();
  const auto ended = watch_server(watched, flags_);
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(error_text(ended), "O servidor do Dorv parou repetidamente (último código: 1). Veja " +
                                   utf8_of(data_.path() / "logs" / "node.err.log") + ".");
  // Four crashes leave three scripts: the last one ends the watch with the error instead.
  EXPECT_EQ(shell_.scripts().size(), 3u);
}

}  // namespace
}  // namespace dorv::windows_test
