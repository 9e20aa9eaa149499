// The Windows edition against real Node.js for Windows: the reference server
// and the end-to-end fixture server, started, asked and stopped the way the
// shell does it, and the reference import script run by the import offer.
#include "startup/legacy_import.h"
#include "supervisor/control.h"
#include "supervisor/launch.h"
#include "supervisor/watch.h"

#include <map>

#include "support.h"
#include "support/recording_shell.h"

namespace dorv::windows_test {
namespace {

using namespace std::chrono_literals;

// Node.js under Wine on a busy machine can take longer than the program's own
// readiness limit just to start; what these tests check is not that limit.
constexpr std::chrono::seconds node_readiness_limit{120};

// The checkout as Wine's Z: drive shows it.
std::filesystem::path checkout_folder(std::string_view below) {
  return path_from_utf8("Z:" DORV_WINDOWS_REPO "/" + std::string(below));
}

class RealNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* node = std::getenv("DORV_WINDOWS_NODE");
    ASSERT_NE(node, nullptr) << "DORV_WINDOWS_NODE names Node.js for Windows (scripts/wine-tests.sh sets it)";
    node_.emplace("DORV_NODE", node);
    auto created = create_server_job();
    ASSERT_TRUE(created.ok()) << error_text(created);
    job_.emplace(std::move(created.value()));
  }

  Result<RunningServer> launch(const std::filesystem::path& app, std::string ticket, std::uint16_t port = 0) {
    return launch_server(
        LaunchRequest{app, data_.path(), &*job_, token_, std::move(ticket), port, node_readiness_limit});
  }

  TempFolder data_{"dados ção "};
  const std::string token_ = random_hex_secret(24);
  std::optional<ScopedVariable> node_;
  std::optional<platform::ServerJob> job_;
};

TEST_F(RealNodeTest, TheReferenceServerGetsReadyAnswersAndStopsWhenAsked) {
  auto server = launch(checkout_folder(""), random_hex_secret(32));
  ASSERT_TRUE(server.ok()) << error_text(server);
  EXPECT_NE(server->port, 0);

  auto counts = query_activity(server->port, token_);
  ASSERT_TRUE(counts.ok()) << error_text(counts);
  EXPECT_EQ(counts->ativos, 0u);
  EXPECT_EQ(counts->naoSalvos, 0u);
  EXPECT_FALSE(query_activity(server->port, std::string(48, '0')).ok()) << "another token was let in";

  ASSERT_TRUE(control_request(server->port, token_, "POST", "/api/encerrar").ok());
  auto code = job_->wait(server->process);
  ASSERT_TRUE(code.ok()) << error_text(code);
  EXPECT_EQ(code.value(), 0);
}

// The fixture server ends with 75 when asked to restart: the watcher starts
// it again on the same port, with a ticket of its own, through which the
// window renews its session as it reloads.
TEST_F(RealNodeTest, TheWatcherRestartsTheFixtureServerOnItsPort) {
  TempFolder record;
  const ScopedVariable recording("E2E_RECORD", utf8_of(record.path()));
  const auto app = checkout_folder("desktop/tests/fixtures/e2e-app");
  const std::string first_ticket = random_hex_secret(32);
  auto server = launch(app, first_ticket);
  ASSERT_TRUE(server.ok()) << error_text(server);
  const std::uint16_t port = server->port;

  testing::RecordingShell shell;
  ShutdownFlags flags;
  shell.on_script = [&](std::size_t count) {
    if (count == 1) {
      flags.shutting_down = true;
      (void)control_request(port, token_, "POST", "/api/encerrar");
    }
  };
  WatchedServer watched{server.value(),      app, data_.path(), &*job_, token_, shell.handle(),
                        node_readiness_limit};
  std::thread restart([&] { (void)control_request(port, token_, "POST", "/api/reiniciar"); });
  const auto ended = watch_server(watched, flags);
  restart.join();

  EXPECT_TRUE(ended.ok()) << error_text(ended);
  EXPECT_TRUE(flags.server_stopped);
  ASSERT_EQ(shell.scripts().size(), 1u);
  EXPECT_EQ(watched.current.port, port);
  const std::string started = read_file(record / "env.json");
  EXPECT_EQ(started.find(first_ticket), std::string::npos) << "the restarted server got the first ticket";
  const auto at = started.find("\"DORV_BOOTSTRAP_TICKET\":\"");
  ASSERT_NE(at, std::string::npos) << started;
  const std::string ticket = started.substr(at + 25, 64);
  EXPECT_EQ(shell.scripts()[0], "main: renew_and_reload " + entry_address(port, ticket));
}

// Every file below `folder`, by its path relative to it, with its content.
std::map<std::string, std::string> files_below(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[utf8_of(std::filesystem::relative(entry.path(), folder))] = read_file(entry.path());
    }
  }
  return files;
}

// Windows refuses to flush a file opened only for reading, and any folder:
// the script must still finish, with projetos.json in the data folder.
TEST_F(RealNodeTest, TheAcceptedImportOfferCopiesTheOldInstallation) {
  TempFolder old("antigo ção ");
  const std::string projects = R"([{"nome":"Relatório","pasta":"C:\\projetos\\relatório"}])";
  std::filesystem::create_directories(old / "conversas/2025");
  std::filesystem::create_directories(old / "src/backend");
  std::ofstream(old / "projetos.json", std::ios::binary) << projects;
  std::ofstream(old / "conversas/um.json", std::ios::binary) << R"({"mensagens":["olá"]})";
  std::ofstream(old / "conversas/2025/dois.json", std::ios::binary) << "{}";
  std::filesystem::copy_file(checkout_folder("src/backend/migrar.mjs"), old / "src/backend/migrar.mjs");
  const auto before = files_below(old.path());
  const auto data = data_.path() / "app.dorv.desktop";
  testing::RecordingShell shell;  // answers Yes

  const auto imported = offer_legacy_import(shell.handle(), old.path(), data);

  ASSERT_TRUE(imported.ok()) << error_text(imported);
  ASSERT_EQ(shell.messages().size(), 1u);
  EXPECT_TRUE(shell.messages().front().text.starts_with("Encontrei dados do Dorv em "));
  EXPECT_EQ(files_below(data), (std::map<std::string, std::string>{
                                   {"projetos.json", projects},
                                   {"conversas\\um.json", R"({"mensagens":["olá"]})"},
                                   {"conversas\\2025\\dois.json", "{}"},
                               }));
  EXPECT_EQ(files_below(old.path()), before);

  // Imported once, never offered again.
  testing::RecordingShell later;
  ASSERT_TRUE(offer_legacy_import(later.handle(), old.path(), data).ok());
  EXPECT_TRUE(later.messages().empty());
}

}  // namespace
}  // namespace dorv::windows_test
