// The shell's HTTP client against real loopback sockets.
#include "supervisor/control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/canned_server.h"

namespace dorv {
namespace {

using namespace std::chrono_literals;
using testing::CannedServer;
using ::testing::StartsWith;

const std::string token(48, 'a');

TEST(ControlRequest, SendsTheRequestTemplateByteForByte) {
  CannedServer server("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{}");
  auto body = control_request(server.port(), token, "POST", "/api/encerrar");
  ASSERT_TRUE(body.ok()) << error_text(body);
  EXPECT_EQ(body.value(), "{}");
  EXPECT_EQ(server.request(),
            "POST /api/encerrar HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                "\r\nX-Dorv-Token: " + token + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

TEST(ControlRequest, JudgesTheAnswer) {
  struct Case {
    std::string response;
    bool ok;
    std::string result;  // the body, or the error text
  };
  const std::vector<Case> cases = {
      {"HTTP/1.1 200 OK\r\nX: y\r\n\r\n{\"ativos\":1}", true, "{\"ativos\":1}"},
      {"HTTP/1.1 200 OK\r\n\r\n", true, ""},
      {"HTTP/1.1 2001 X\r\n\r\nok", true, "ok"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokmais", true, "okmais"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", true,
       "2\r\nok\r\n0\r\n\r\n"},
      {"HTTP/1.1 404 Not Found\r\nX: y\r\n\r\nnada", false, "resposta HTTP/1.1 404 Not Found"},
      {"HTTP/1.1 500 Erro\nX: y\r\n\r\n", false, "resposta HTTP/1.1 500 Erro"},
      {"\r\n\r\n{\"ativos\":1}", false, "resposta "},
      {"HTTP/1.1 200 OK\n\n{\"ativos\":1}", false, "resposta inválida"},
      {"", false, "resposta inválida"},
      {"HTTP/1.1 200 OK\r\n\r\n\xff", false, "leitura: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    CannedServer server(c.response);
    auto body = control_request(server.port(), token, "GET", "/api/atividade");
    ASSERT_EQ(body.ok(), c.ok) << c.response;
    EXPECT_EQ(body.ok() ? body.value() : error_text(body), c.result) << c.response;
  }
}

TEST(ControlRequest, NothingListening) {
  auto body = control_request(testing::unused_port(), token, "GET", "/api/atividade");
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(error_text(body), "sem conexão: Connection refused");
}

TEST(ControlRequest, AnAnswerLeftOpenTimesOutAfterThreeSeconds) {
  CannedServer server("HTTP/1.1 200 OK\r\n\r\n{\"ativos\":0}", 6s);
  const auto start = std::chrono::steady_clock::now();
  auto body = control_request(server.port(), token, "GET", "/api/atividade");
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(body.ok());
  EXPECT_THAT(error_text(body), StartsWith("leitura: "));
  EXPECT_GE(waited, 2900ms);
  EXPECT_LT(waited, 5s);
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// The close flow may ask any number of times in one run: every way a query
// ends (counts, a refused status, bytes that are not UTF-8, no header, no
// server at all) closes its connection.
TEST(QueryActivity, AThousandQueriesInARowLeaveNoDescriptorOpen) {
  const std::vector<std::string> answers = {
      "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"ativos\":1,\"naoSalvos\":2}",
      "HTTP/1.1 404 Not Found\r\n\r\n",
      "HTTP/1.1 200 OK\r\n\r\n\xff",
      "sem cabeçalho",
  };
  constexpr int queries = 1000;
  std::vector<std::string> responses;
  responses.reserve(queries);
  for (int i = 0; i < queries; ++i) responses.push_back(answers[i % answers.size()]);
  const auto nowhere = testing::unused_port();
  // Counted with no server around: its thread may still hold the last
  // connection's other end when the queries are over. One query first, so
  // that whatever the runtime opens once is already open.
  EXPECT_FALSE(query_activity(nowhere, token).ok());
  const auto before = open_descriptors();
  int answered = 0;
  {
    CannedServer server(responses);
    for (int i = 0; i < queries; ++i) {
      if (query_activity(server.port(), token).ok()) ++answered;
      if (i % 10 == 0) {
        EXPECT_FALSE(query_activity(nowhere, token).ok());
      }
    }
  }
  EXPECT_EQ(answered, queries / 4);
  EXPECT_EQ(open_descriptors(), before);
}

TEST(QueryActivity, ReadsBothCounts) {
  struct Case {
    std::string body;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> counts;  // nothing: "resposta inesperada"
  };
  const std::vector<Case> cases = {
      {R"({"ativos": 2, "naoSalvos": 1})", std::pair{2u, 1u}},
      {R"({"ativos":0})", std::pair{0u, 0u}},
      {R"({"ativos":3,"naoSalvos":true})", std::pair{3u, 0u}},
      {R"({"naoSalvos":3})", std::nullopt},
      {R"({"ativos":"2"})", std::nullopt},
  };
  for (const auto& c : cases) {
    CannedServer server("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + c.body);
    auto counts = query_activity(server.port(), token);
    if (c.counts) {
      ASSERT_TRUE(counts.ok()) << c.body << ": " << error_text(counts);
      EXPECT_EQ(counts->ativos, c.counts->first) << c.body;
      EXPECT_EQ(counts->naoSalvos, c.counts->second) << c.body;
    } else {
      ASSERT_FALSE(counts.ok()) << c.body;
      EXPECT_EQ(error_text(counts), "resposta inesperada") << c.body;
    }
  }
}

}  // namespace
}  // namespace dorv
