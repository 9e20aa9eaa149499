// The launcher against a stand-in server: real Node.js processes, real pipes,
// a real job.
#include "supervisor/launch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>

#include "standin.h"
#include "supervisor/secrets.h"
#include "support/processes.h"
#include "support/temp_folder.h"

namespace dorv {
namespace {

using namespace std::chrono_literals;
using testing::base64;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempFolder;

const std::filesystem::path standin_app = std::filesystem::path(DORV_TEST_FIXTURES) / "standin-app";

// One stand-in server's behaviour, as environment variables of the shell
// that the server inherits.
class StandIn {
 public:
  explicit StandIn(std::map<std::string, std::string> variables) : variables_(std::move(variables)) {
    for (const auto& [name, value] : variables_) setenv(name.c_str(), value.c_str(), 1);
  }
  ~StandIn() {
    for (const auto& [name, value] : variables_) unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::string> variables_;
};

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = create_server_job();
    ASSERT_TRUE(created.ok()) << error_text(created);
    job_.emplace(std::move(created.value()));
  }

  // By default no particular port is expected and no ticket is given, as on a first start; a
  // restart passes the port it must come back on.
  Result<RunningServer> launch(std::uint16_t expected_port = 0,
                               std::optional<std::string> ticket = std::nullopt) {
    return launch_server(LaunchRequest{
        .app_folder = standin_app,
        .data_folder = data_.path(),
        .job = &*job_,
        .token = token_,
        .ticket = std::move(ticket),
        .expected_port = expected_port,
    });
  }

  // The same text covers a timeout and an output that ends early, so tests tell the two apart by
  // the time taken.
  std::string not_ready_text() const {
    return "o servidor não ficou pronto em 15s. Veja " + (data_.path() / "logs/node.err.log").string() + ".";
  }

  // Members are destroyed in reverse order: job_ goes first and ends its servers before data_, the
  // folder they log to, is destroyed.
  TempFolder data_;
  std::string token_ = random_hex_secret(24);
  std::optional<platform::ServerJob> job_;
};

TEST_F(LaunchTest, ReadyOnTheReportedPort) {
  // Spacing, key order and \r\n do not matter, and lines that are not readiness lines are passed
  // over. The first readiness line decides: the third case gives 4321, not 9.
  const std::vector<std::string> outputs = {
      "{\"pronto\":true,\"porta\":4321}\n",
      "{ \"porta\" : 4321 ,\t\"pronto\" :\ttrue }\r\n",
      "iniciando...\r\nporta 1\n{\"pronto\":true,\"porta\":4321}\n{\"pronto\":true,\"porta\":9}\n",
  };
  for (const auto& output : outputs) {
    // Base64 carries line feeds and raw bytes through an environment variable unchanged.
    StandIn server({{"STANDIN_STDOUT_B64", base64(output)}});
    auto started = launch();
    ASSERT_TRUE(started.ok()) << output << " → " << error_text(started);
    EXPECT_EQ(started->port, 4321) << output;
    // A ready server keeps running, so it is ended before the next round starts another.
    job_->terminate(started->process);
  }
}

TEST_F(LaunchTest, TextAfterTheLastLineFeedIsALineOfItsOwn) {
  // Without a line feed, only the end of the output completes the line, so the server has to exit
  // for it to be read.
  StandIn server(
      {{"STANDIN_STDOUT_B64", base64("{\"pronto\":true,\"porta\":4321}")}, {"STANDIN_THEN", "exit:0"}});
  auto started = launch();
  ASSERT_TRUE(started.ok()) << error_text(started);
  EXPECT_EQ(started->port, 4321);
}

// Every one of these ends the output without a readiness line, so the launch
// fails at once rather than after 15 seconds.
TEST_F(LaunchTest, FailsAtOnceWhenTheOutputEndsWithoutReadiness) {
  // A readiness line must be the JSON object alone, with "pronto" true and a numeric port from 1
  // to 65535. Text in front, a quoted port, 0 and 65536, one past the largest port, are each
  // refused.
  const std::vector<std::string> outputs = {
      "",
      "[info] {\"pronto\":true,\"porta\":4321}\n",
      "{\"pronto\":false,\"porta\":4321}\n",
      "{\"pronto\":true,\"porta\":\"4321\"}\n",
      "{\"pronto\":true,\"porta\":0}\n",
      "{\"pronto\":true,\"porta\":65536}\n",
  };
  for (const auto& output : outputs) {
    StandIn server({{"STANDIN_STDOUT_B64", base64(output)},
                    {"STANDIN_STDERR", "falhou ao abrir a porta\n"},
                    {"STANDIN_THEN", "exit:1"}});
    const auto start = std::chrono::steady_clock::now();
    auto started = launch();
    ASSERT_FALSE(started.ok()) << output;
    EXPECT_EQ(error_text(started), not_ready_text());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << output;
    EXPECT_EQ(testing::read_file(data_.path() / "logs/node.err.log"), "falhou ao abrir a porta\n");
  }
}

TEST_F(LaunchTest, InvalidUtf8BeforeReadinessEndsTheWaitAtOnce) {
  // Byte E9 followed by a line feed is not valid UTF-8. The good readiness line after it is not
  // reached, and the launch ends well before the 15-second limit.
  StandIn server({{"STANDIN_STDOUT_B64", base64("caf\xe9\n{\"pronto\":true,\"porta\":4321}\n")}});
  const auto start = std::chrono::steady_clock::now();
  auto started = launch();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(error_text(started), not_ready_text());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(LaunchTest, GivesUpAfterFifteenSecondsAndEndsTheServer) {
  // No exit is scripted, so the output neither becomes ready nor ends, and only the time limit can
  // finish the launch.
  StandIn server(
      {{"STANDIN_STDOUT_B64", base64("ainda não\n")}, {"STANDIN_PID_OUT", (data_ / "pid").string()}});
  const auto start = std::chrono::steady_clock::now();
  auto started = launch();
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(error_text(started), not_ready_text());
  EXPECT_GE(waited, 14900ms);
  EXPECT_LT(waited, 25s);
  EXPECT_TRUE(testing::process_ends(testing::read_file(data_ / "pid")));
}

TEST_F(LaunchTest, RestartMustComeBackOnTheExpectedPort) {
  StandIn server({{"STANDIN_STDOUT_B64", base64("{\"pronto\":true,\"porta\":4322}\n")}});
  auto same = launch(4322);
  ASSERT_TRUE(same.ok()) << error_text(same);
  job_->terminate(same->process);

  StandIn pid({{"STANDIN_PID_OUT", (data_ / "pid").string()}});
  auto other = launch(4321);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(error_text(other), "o servidor subiu na porta 4322, esperada 4321.");
  // The server was ready, only on the wrong port; the launcher must still end it rather than leave
  // it running.
  EXPECT_TRUE(testing::process_ends(testing::read_file(data_ / "pid")));
}

TEST_F(LaunchTest, HandsTheServerItsEnvironment) {
  // Puts a ticket in the shell's own environment. The first launch must replace it with the one
  // given, and the restart, given none, must remove it instead of letting the server inherit it.
  setenv("DORV_BOOTSTRAP_TICKET", "herdado", 1);
  const auto report = data_ / "env.json";
  StandIn server({{"STANDIN_STDOUT_B64", base64("{\"pronto\":true,\"porta\":4321}\n")},
                  {"STANDIN_ENV_OUT", report.string()}});
  const std::string ticket = random_hex_secret(32);

  auto first = launch(0, ticket);
  ASSERT_TRUE(first.ok()) << error_text(first);
  // Read before the restart, whose server writes its environment to the same path.
  const std::string seen_first = testing::read_file(report);
  EXPECT_THAT(seen_first, HasSubstr("\"cwd\":\"" + standin_app.string() + "\""));
  EXPECT_THAT(seen_first, HasSubstr("\"DORV_TOKEN\":\"" + token_ + "\""));
  EXPECT_THAT(seen_first, HasSubstr("\"DORV_DADOS_BASE\":\"" + data_.path().string() + "\""));
  EXPECT_THAT(seen_first, HasSubstr("\"DORV_PORT\":\"0\""));
  EXPECT_THAT(seen_first, HasSubstr("\"DORV_BOOTSTRAP_TICKET\":\"" + ticket + "\""));
  job_->terminate(first->process);

  auto restart = launch(4321);
  ASSERT_TRUE(restart.ok()) << error_text(restart);
  const std::string seen_restart = testing::read_file(report);
  EXPECT_THAT(seen_restart, HasSubstr("\"DORV_PORT\":\"4321\""));
  EXPECT_THAT(seen_restart, Not(HasSubstr("DORV_BOOTSTRAP_TICKET")));
  unsetenv("DORV_BOOTSTRAP_TICKET");
}

TEST_F(LaunchTest, LogHoldsOnlyTheCurrentLaunch) {
  testing::write_file(data_ / "logs/node.err.log", "da execução anterior\n");
  StandIn server({{"STANDIN_STDOUT_B64", base64("{\"pronto\":true,\"porta\":4321}\n")},
                  {"STANDIN_STDERR", "nova\n"},
                  {"STANDIN_THEN", "exit:0"}});
  auto started = launch();
  ASSERT_TRUE(started.ok()) << error_text(started);
  // The server must have exited before the log is read, or its line might not be there yet.
  EXPECT_TRUE(job_->wait(started->process).ok());
  EXPECT_EQ(testing::read_file(data_ / "logs/node.err.log"), "nova\n");
}

TEST_F(LaunchTest, ReportsWhatCouldNotBeSetUp) {
  {
    // The three obstacles follow the order of the launch: log folder, log file, Node. Each is
    // cleared afterwards so that the next launch gets one step further.
    testing::write_file(data_ / "logs", "um arquivo, não uma pasta");
    auto started = launch();
    ASSERT_FALSE(started.ok());
    EXPECT_THAT(error_text(started), ::testing::StartsWith("não consegui criar a pasta de logs: "));
    std::filesystem::remove(data_ / "logs");
  }
  {
    // A directory where the log file belongs lets the folder step pass and makes opening the log
    // fail.
    std::filesystem::create_directories(data_ / "logs/node.err.log");
    auto started = launch();
    ASSERT_FALSE(started.ok());
    EXPECT_THAT(error_text(started), ::testing::StartsWith("log: "));
    std::filesystem::remove(data_ / "logs/node.err.log");
  }
  {
    StandIn node({{"DORV_NODE", (data_ / "sem-node").string()}});
    auto started = launch();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(error_text(started), "não consegui iniciar o Node: No such file or directory");
    EXPECT_EQ(testing::read_file(data_ / "logs/node.err.log"), "");
  }
}

// A server that writes without pause and without line feeds after its
// readiness line is drained: it never blocks, and the shell does not grow.
TEST_F(LaunchTest, OutputAfterReadinessIsDrained) {
  StandIn server({{"STANDIN_STDOUT_B64", base64("{\"pronto\":true,\"porta\":4321}\n")},
                  {"STANDIN_FLOOD_MB", "200"},
                  {"STANDIN_THEN", "exit:0"}});
  const long before = testing::resident_kib();
  auto started = launch();
  ASSERT_TRUE(started.ok()) << error_text(started);
  // If nobody read the pipe, the server would block on a full one and this wait would not return.
  const auto ended = job_->wait(started->process);
  ASSERT_TRUE(ended.ok()) << error_text(ended);
  EXPECT_EQ(ended.value(), 0);
  // The limit is 32 MiB, expressed in KiB, far below the 200 MB written, so keeping the output in
  // memory would exceed it.
  EXPECT_LT(testing::resident_kib() - before, 32 * 1024);
}

}  // namespace
}  // namespace dorv
