// Launching the stand-in server for real under Windows: the environment it
// gets, its log, its readiness and the failures the launch reports.
#include "supervisor/launch.h"

#include "support.h"

namespace dorv::windows_test {
namespace {

using namespace std::chrono_literals;

std::map<std::string, std::string> recorded(const std::filesystem::path& path) {
  std::map<std::string, std::string> values;
  std::istringstream lines(read_file(path));
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = create_server_job();
    ASSERT_TRUE(created.ok()) << error_text(created);
    job_.emplace(std::move(created.value()));
  }

  LaunchRequest request(std::optional<std::string> ticket, std::uint16_t port) {
    return LaunchRequest{app_.path(), data_.path(), &*job_, token_, std::move(ticket), port};
  }

  TempFolder app_{"app "};
  TempFolder data_{"dados ção "};  // a space and letters beyond ASCII
  const std::string token_ = random_hex_secret(24);
  const ScopedVariable node_{"DORV_NODE", utf8_of(built_program("standin_server"))};
  const ScopedVariable record_{"STANDIN_RECORD", utf8_of(app_ / "record.txt")};
  std::optional<platform::ServerJob> job_;
};

TEST_F(LaunchTest, HandsTheServerItsSecretsFolderAndLogThenRestartsWithoutTheTicket) {
  const std::string ticket = random_hex_secret(32);
  auto first = launch_server(request(ticket, 0));
  ASSERT_TRUE(first.ok()) << error_text(first);
  EXPECT_NE(first->port, 0);
  auto seen = recorded(app_ / "record.txt");
  EXPECT_EQ(seen["token"], token_);
  EXPECT_EQ(seen["port"], "0");
  EXPECT_EQ(seen["ticket"], ticket);
  EXPECT_EQ(seen["argument"], "src/backend/server.mjs");
  EXPECT_EQ(path_from_utf8(seen["folder"]), app_.path());
  EXPECT_EQ(path_from_utf8(seen["data"]), data_.path());
  EXPECT_EQ(read_file(server_log_path(data_.path())), "standin: error output\n");

  job_->terminate(first->process);
  (void)job_->wait(first->process);
  // A ticket in the shell's own environment never reaches a restart.
  const ScopedVariable inherited("DORV_BOOTSTRAP_TICKET", ticket);
  auto again = launch_server(request(std::nullopt, first->port));
  ASSERT_TRUE(again.ok()) << error_text(again);
  EXPECT_EQ(again->port, first->port);
  seen = recorded(app_ / "record.txt");
  EXPECT_EQ(seen["ticket"], "<absent>");
  EXPECT_EQ(seen["port"], std::to_string(first->port));
}

TEST_F(LaunchTest, AServerOnAnotherPortIsEndedAndNamed) {
  const ScopedVariable mode("STANDIN_MODE", "wrong_port");
  auto launched = launch_server(request(std::nullopt, 0));
  ASSERT_TRUE(launched.ok()) << error_text(launched);  // any port will do on a first start
  job_->terminate(launched->process);
  (void)job_->wait(launched->process);
  job_->end_all_processes();

  const ScopedVariable child("STANDIN_CHILD_PID_OUT", utf8_of(app_ / "child.txt"));
  auto mismatch = launch_server(request(std::nullopt, 4321));
  ASSERT_FALSE(mismatch.ok());
  EXPECT_EQ(error_text(mismatch).rfind("o servidor subiu na porta ", 0), 0u) << error_text(mismatch);
  EXPECT_NE(error_text(mismatch).find(", esperada 4321."), std::string::npos) << error_text(mismatch);

  // The job still holds the server's handle, so its id names no other process.
  const DWORD server_id = std::stoul(recorded(app_ / "record.txt")["pid"]);
  const Handle server(OpenProcess(SYNCHRONIZE, FALSE, server_id));
  ASSERT_TRUE(server.valid()) << server_id;
  EXPECT_EQ(WaitForSingleObject(server.get(), 10000), WAIT_OBJECT_0);
  // What the server started stays in the job until the job goes, as it goes
  // when the startup gives up after a failed launch.
  const DWORD child_id = std::stoul(read_file(app_ / "child.txt"));
  const Handle server_child(OpenProcess(SYNCHRONIZE, FALSE, child_id));
  ASSERT_TRUE(server_child.valid()) << child_id;
  job_.reset();
  EXPECT_EQ(WaitForSingleObject(server_child.get(), 10000), WAIT_OBJECT_0);
}

TEST_F(LaunchTest, AServerThatEndsBeforeReadinessFailsAtOnce) {
  const ScopedVariable mode("STANDIN_MODE", "exit");
  const auto started = std::chrono::steady_clock::now();
  auto launched = launch_server(request(std::nullopt, 0));
  ASSERT_FALSE(launched.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(error_text(launched),
            "o servidor não ficou pronto em 15s. Veja " + utf8_of(server_log_path(data_.path())) + ".");
}

TEST_F(LaunchTest, AMissingProgramIsReportedWithTheSystemsWords) {
  const ScopedVariable node("DORV_NODE", utf8_of(app_ / "nowhere" / "node.exe"));
  auto launched = launch_server(request(std::nullopt, 0));
  ASSERT_FALSE(launched.ok());
  EXPECT_EQ(error_text(launched).rfind("não consegui iniciar o Node: ", 0), 0u) << error_text(launched);
  EXPECT_TRUE(std::filesystem::exists(server_log_path(data_.path())));
}

}  // namespace
}  // namespace dorv::windows_test
