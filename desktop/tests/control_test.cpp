// The shell's HTTP client against real loopback sockets.
#include "supervisor/control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/answer_text.h"
#include "support/canned_server.h"
#include "support/peak_memory.h"

namespace dorv {
namespace {

using namespace std::chrono_literals;
using testing::answer_text;
using testing::CannedServer;
using testing::peak_resident_kib;
using testing::reset_peak_resident;
using ::testing::StartsWith;

const std::string token(48, 'a');

TEST(ControlRequest, SendsTheRequestTemplateByteForByte) {
  CannedServer server("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{}");
  auto answer = control_request(server.port(), token, "POST", "/api/encerrar");
  EXPECT_EQ(answer_text(answer), "ativos -, naoSalvos -");
  EXPECT_EQ(server.request(),
            "POST /api/encerrar HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                "\r\nX-Dorv-Token: " + token + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

TEST(ControlRequest, JudgesTheAnswer) {
  struct Case {
    std::string response;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"HTTP/1.1 200 OK\r\nX: y\r\n\r\n{\"ativos\":1}", "ativos 1, naoSalvos -"},
      {"HTTP/1.1 200 OK\r\n\r\n", "ativos -, naoSalvos -"},
      {"HTTP/1.1 2001 X\r\n\r\n{\"naoSalvos\":3}", "ativos -, naoSalvos 3"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}{\"ativos\":5}", "ativos 5, naoSalvos -"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nc\r\n{\"ativos\":2}\r\n0\r\n\r\n",
       "ativos 2, naoSalvos -"},
      {"HTTP/1.1 404 Not Found\r\nX: y\r\n\r\nnada", "erro: resposta HTTP/1.1 404 Not Found"},
      {"HTTP/1.1 500 Erro\nX: y\r\n\r\n", "erro: resposta HTTP/1.1 500 Erro"},
      {"\r\n\r\n{\"ativos\":1}", "erro: resposta "},
      {"HTTP/1.1 200 OK\n\n{\"ativos\":1}", "erro: resposta inválida"},
      {"", "erro: resposta inválida"},
      {"HTTP/1.1 200 OK\r\n\r\n\xff", "erro: leitura: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    CannedServer server(c.response);
    EXPECT_EQ(answer_text(control_request(server.port(), token, "GET", "/api/atividade")), c.expected)
        << c.response;
  }
}

// However long the answer, the client keeps no more of it than the judgement
// needs: a whole answer kept would raise the peak by its size at least.
TEST(ControlRequest, AnswersOfAnyLengthAreJudgedWithoutBeingKept) {
  constexpr std::size_t flood = 64 << 20;
  struct Case {
    std::string what;
    std::string response;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a body of white space",
       "HTTP/1.1 200 OK\r\n\r\n{\"ativos\":" + std::string(flood, ' ') + "3,\"naoSalvos\":1}",
       "ativos 3, naoSalvos 1"},
      {"a header without end", "HTTP/1.1 200 OK\r\nX: " + std::string(flood, 'x'), "erro: resposta inválida"},
      {"a status line without end", "HTTP/1.1 404 " + std::string(flood, 'x') + "\r\n\r\n",
       "erro: resposta HTTP/1.1 404 " + std::string(ControlAnswerReader::status_line_kept - 13, 'x')},
  };
  for (const auto& c : cases) {
    CannedServer server(c.response);
    reset_peak_resident();
    const long before = peak_resident_kib();
    EXPECT_EQ(answer_text(control_request(server.port(), token, "GET", "/api/atividade")), c.expected)
        << c.what;
    EXPECT_LT(peak_resident_kib() - before, 32 * 1024) << c.what;
  }
}

TEST(ControlRequest, NothingListening) {
  auto answer = control_request(testing::unused_port(), token, "GET", "/api/atividade");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(error_text(answer), "sem conexão: Connection refused");
}

TEST(ControlRequest, AnAnswerLeftOpenTimesOutAfterThreeSeconds) {
  CannedServer server("HTTP/1.1 200 OK\r\n\r\n{\"ativos\":0}", 6s);
  const auto start = std::chrono::steady_clock::now();
  auto answer = control_request(server.port(), token, "GET", "/api/atividade");
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(answer.ok());
  EXPECT_THAT(error_text(answer), StartsWith("leitura: "));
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
