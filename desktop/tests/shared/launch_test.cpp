// The launcher against a stand-in server: real processes, real pipes, a real
// job.
#include "supervisor/launch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "supervisor/secrets.h"
#include "support/standin.h"
#include "support/temp_folder.h"

namespace dorv {
namespace {

using namespace std::chrono_literals;
using testing::readiness_line;
using ::testing::StartsWith;
using testing::TempFolder;

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = create_server_job();
    ASSERT_TRUE(created.ok()) << error_text(created);
    job_.emplace(std::move(created.value()));
  }

  Result<RunningServer> launch(std::uint16_t expected_port = 0, std::string ticket = random_hex_secret(32)) {
    return launch_server(LaunchRequest{
        .app_folder = standin_.app(),
        .data_folder = data_.path(),
        .job = &*job_,
        .token = token_,
        .ticket = std::move(ticket),
        .expected_port = expected_port,
    });
  }

  std::filesystem::path log() const { return data_.path() / "logs" / "node.err.log"; }
  std::string not_ready_text() const {
    return "o servidor não ficou pronto em 15s. Veja " + utf8_of(log()) + ".";
  }

  testing::StandinServer standin_;
  TempFolder data_{"dados ção "};  // a space and letters beyond ASCII
  TempFolder scratch_;
  const std::string token_ = random_hex_secret(24);
  std::optional<platform::ServerJob> job_;
};

TEST_F(LaunchTest, ReadyOnTheReportedPort) {
  const std::vector<std::string> outputs = {
      "{\"pronto\":true,\"porta\":4321}\n",
      "{ \"porta\" : 4321 ,\t\"pronto\" :\ttrue }\r\n",
      "iniciando...\r\nporta 1\n{\"pronto\":true,\"porta\":4321}\n{\"pronto\":true,\"porta\":9}\n",
  };
  for (const auto& output : outputs) {
    standin_.writes(output);
    auto started = launch();
    ASSERT_TRUE(started.ok()) << output << " → " << error_text(started);
    EXPECT_EQ(started->port, 4321) << output;
    job_->terminate(started->process);
  }
}

TEST_F(LaunchTest, TextAfterTheLastLineFeedIsALineOfItsOwn) {
  standin_.writes("{\"pronto\":true,\"porta\":4321}");
  standin_.then_exits(0);
  auto started = launch();
  ASSERT_TRUE(started.ok()) << error_text(started);
  EXPECT_EQ(started->port, 4321);
}

// Every one of these ends the output without a readiness line, so the launch
// fails at once rather than after 15 seconds.
TEST_F(LaunchTest, FailsAtOnceWhenTheOutputEndsWithoutReadiness) {
  const std::vector<std::string> outputs = {
      "",
      "[info] {\"pronto\":true,\"porta\":4321}\n",
      "{\"pronto\":false,\"porta\":4321}\n",
      "{\"pronto\":true,\"porta\":\"4321\"}\n",
      "{\"pronto\":true,\"porta\":0}\n",
      "{\"pronto\":true,\"porta\":65536}\n",
  };
  standin_.writes_errors("falhou ao abrir a porta\n");
  standin_.then_exits(1);
  for (const auto& output : outputs) {
    standin_.writes(output);
    const auto start = std::chrono::steady_clock::now();
    auto started = launch();
    ASSERT_FALSE(started.ok()) << output;
    EXPECT_EQ(error_text(started), not_ready_text());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << output;
    EXPECT_EQ(testing::read_file(log()), "falhou ao abrir a porta\n");
  }
}

TEST_F(LaunchTest, InvalidUtf8BeforeReadinessEndsTheWaitAtOnce) {
  standin_.writes("caf\xe9\n" + readiness_line(4321));
  const auto start = std::chrono::steady_clock::now();
  auto started = launch();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(error_text(started), not_ready_text());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(LaunchTest, GivesUpAfterFifteenSecondsAndEndsTheServer) {
  standin_.writes("ainda não\n");
  standin_.records_pid(scratch_ / "pid");
  const auto start = std::chrono::steady_clock::now();
  auto started = launch();
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(error_text(started), not_ready_text());
  EXPECT_GE(waited, 14900ms);
  EXPECT_LT(waited, 25s);
  EXPECT_TRUE(testing::process_ends(testing::read_file(scratch_ / "pid")));
}

// A restart that comes up elsewhere is ended and named; what it started stays
// in the job until the job goes, as it goes when the startup gives up.
TEST_F(LaunchTest, RestartMustComeBackOnTheExpectedPort) {
  standin_.writes(readiness_line(4322));
  auto same = launch(4322);
  ASSERT_TRUE(same.ok()) << error_text(same);
  job_->terminate(same->process);

  standin_.records_pid(scratch_ / "pid");
  standin_.leaves_a_child(scratch_ / "child");
  auto other = launch(4321);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(error_text(other), "o servidor subiu na porta 4322, esperada 4321.");
  EXPECT_TRUE(testing::process_ends(testing::read_file(scratch_ / "pid")));
  const std::string child = testing::read_file(scratch_ / "child");
  job_.reset();
  EXPECT_TRUE(testing::process_ends(child));
}

TEST_F(LaunchTest, HandsTheServerItsFolderAndSecretsAndATicketOfItsOwnAtEveryLaunch) {
  standin_.writes(readiness_line(4321));
  standin_.records_start(scratch_ / "start");
  standin_.set("DORV_BOOTSTRAP_TICKET", "herdado");  // the shell's own never reaches the server
  const std::string ticket = random_hex_secret(32);

  auto first = launch(0, ticket);
  ASSERT_TRUE(first.ok()) << error_text(first);
  auto seen = testing::recorded_start(scratch_ / "start");
  EXPECT_EQ(path_from_utf8(seen["cwd"]), standin_.app());
  EXPECT_EQ(seen["argument"], "src/backend/server.mjs");
  EXPECT_EQ(seen["DORV_TOKEN"], token_);
  EXPECT_EQ(path_from_utf8(seen["DORV_DADOS_BASE"]), data_.path());
  EXPECT_EQ(seen["DORV_PORT"], "0");
  EXPECT_EQ(seen["DORV_BOOTSTRAP_TICKET"], ticket);
  job_->terminate(first->process);

  const std::string second_ticket = random_hex_secret(32);
  auto restart = launch(4321, second_ticket);
  ASSERT_TRUE(restart.ok()) << error_text(restart);
  seen = testing::recorded_start(scratch_ / "start");
  EXPECT_EQ(seen["DORV_PORT"], "4321");
  EXPECT_EQ(seen["DORV_BOOTSTRAP_TICKET"], second_ticket);
}

TEST_F(LaunchTest, LogHoldsOnlyTheCurrentLaunch) {
  testing::write_file(log(), "da execução anterior\n");
  standin_.writes(readiness_line(4321));
  standin_.writes_errors("nova\n");
  standin_.then_exits(0);
  auto started = launch();
  ASSERT_TRUE(started.ok()) << error_text(started);
  EXPECT_TRUE(job_->wait(started->process).ok());
  EXPECT_EQ(testing::read_file(log()), "nova\n");
}

TEST_F(LaunchTest, ReportsWhatCouldNotBeSetUp) {
  {
    testing::write_file(data_ / "logs", "um arquivo, não uma pasta");
    auto started = launch();
    ASSERT_FALSE(started.ok());
    EXPECT_THAT(error_text(started), StartsWith("não consegui criar a pasta de logs: "));
    std::filesystem::remove(data_ / "logs");
  }
  {
    std::filesystem::create_directories(log());
    auto started = launch();
    ASSERT_FALSE(started.ok());
    EXPECT_THAT(error_text(started), StartsWith("log: "));
    std::filesystem::remove(log());
  }
  {
    standin_.set("DORV_NODE", utf8_of(scratch_ / "sem-node" / "node"));
    auto started = launch();
    ASSERT_FALSE(started.ok());
    // The system's own words follow.
    EXPECT_THAT(error_text(started), StartsWith("não consegui iniciar o Node: "));
    EXPECT_GT(error_text(started).size(), std::string("não consegui iniciar o Node: ").size());
    EXPECT_TRUE(std::filesystem::exists(log()));
    EXPECT_EQ(testing::read_file(log()), "");
  }
}

// A server that writes without pause and without line feeds after its
// readiness line is drained: it never blocks, and the shell does not grow.
TEST_F(LaunchTest, OutputAfterReadinessIsDrained) {
  standin_.writes(readiness_line(4321));
  standin_.floods(200);
  standin_.then_exits(0);
  const long before = testing::resident_kib();
  auto started = launch();
  ASSERT_TRUE(started.ok()) << error_text(started);
  const auto ended = job_->wait(started->process);
  ASSERT_TRUE(ended.ok()) << error_text(ended);
  EXPECT_EQ(ended.value(), 0);
  EXPECT_LT(testing::resident_kib() - before, 32 * 1024);
}

}  // namespace
}  // namespace dorv
