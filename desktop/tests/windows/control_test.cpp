// The control client over Winsock against the stand-in server.
#include "supervisor/control.h"

#include "supervisor/launch.h"
#include "support.h"

namespace dorv::windows_test {
namespace {

TEST(ControlTest, AsksTheRunningServerAndIsRefusedWithAnotherToken) {
  TempFolder app, data;
  const ScopedVariable node("DORV_NODE", utf8_of(built_program("standin_server")));
  auto job = create_server_job();
  ASSERT_TRUE(job.ok()) << error_text(job);
  const std::string token = random_hex_secret(24);
  auto server =
      launch_server(LaunchRequest{app.path(), data.path(), &job.value(), token, random_hex_secret(32), 0});
  ASSERT_TRUE(server.ok()) << error_text(server);

  auto counts = query_activity(server->port, token);
  ASSERT_TRUE(counts.ok()) << error_text(counts);
  EXPECT_EQ(counts->ativos, 2u);
  EXPECT_EQ(counts->naoSalvos, 1u);

  auto refused = query_activity(server->port, random_hex_secret(24));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(error_text(refused), "resposta HTTP/1.1 401 Unauthorized");

  auto stopped = control_request(server->port, token, "POST", "/api/encerrar");
  EXPECT_TRUE(stopped.ok()) << error_text(stopped);
  auto code = job->wait(server->process);
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value(), 0);

  // Nobody listens there any more.
  auto nobody = query_activity(server->port, token);
  ASSERT_FALSE(nobody.ok());
  EXPECT_EQ(error_text(nobody).rfind("sem conexão: ", 0), 0u) << error_text(nobody);
}

}  // namespace
}  // namespace dorv::windows_test
