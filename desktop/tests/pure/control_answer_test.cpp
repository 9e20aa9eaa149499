// The reading of a control answer as it arrives, in chunks of every size: a
// character, the blank line or a key cut between two chunks reads as it does
// whole, and of a status line only its start is kept. Checked on both
// editions.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "supervisor/control.h"
#include "support/answer_text.h"

namespace dorv {
namespace {

using testing::answer_text;

const std::string ok_header = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";

TEST(ControlAnswerReader, SameJudgementWhateverTheChunking) {
  const std::string long_start = "HTTP/1.1 404 " + std::string(1010, 'x');  // 1023 bytes
  struct Case {
    std::string answer;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {ok_header + R"({"ativos": 2, "naoSalvos": 1})", "ativos 2, naoSalvos 1"},
      {ok_header + "{\"ativos\":\u3000\u00857,\"nao\u2028Salvos\":\u00a00}", "ativos 7, naoSalvos 0"},
      {ok_header + "{\"ativos\":4294967296,\"naoSalvos\":4294967295}", "ativos -, naoSalvos 4294967295"},
      {ok_header + R"({"ativos"":3,""ativos":4})", "ativos 4, naoSalvos -"},
      {"HTTP/1.1 200 OK\r\r\n\r\n\r\n\r\n", "ativos -, naoSalvos -"},
      {"HTTP/1.1 " + std::string(2000, 'x') + " 200\r\n\r\n{\"ativos\":1}", "ativos 1, naoSalvos -"},
      {"HTTP/1.1 404 Não\r\nY: 200\r\n\r\n", "erro: resposta HTTP/1.1 404 Não"},
      {"HTTP/1.1 500 Erro\nX: y\r\n\r\n", "erro: resposta HTTP/1.1 500 Erro"},
      // The error text carries the status line's first 1 KiB, in whole
      // characters.
      {long_start + "ção\r\n\r\n", "erro: resposta " + long_start},
      {long_start + "x\r\n\r\n", "erro: resposta " + long_start + "x"},
      {long_start + "xy\r\n\r\n", "erro: resposta " + long_start + "x"},
      {ok_header + "{\"ativos\":1}\xe3\x80", "erro: leitura: stream did not contain valid UTF-8"},
      {"HTTP/1.1 200 \xc3\r\n\r\n{\"ativos\":1}", "erro: leitura: stream did not contain valid UTF-8"},
      {"HTTP/1.1 200 OK\r\n\r", "erro: resposta inválida"},
      {"", "erro: resposta inválida"},
  };
  for (const auto& c : cases) {
    for (const std::size_t size : {0, 1, 2, 3, 5, 7, 64}) {
      ControlAnswerReader reader;
      const std::string_view answer(c.answer);
      if (size == 0) reader.feed(answer);
      for (std::size_t at = 0; size > 0 && at < answer.size(); at += size)
        reader.feed(answer.substr(at, size));
      EXPECT_EQ(answer_text(reader.finish()), c.expected)
          << ::testing::PrintToString(c.answer.substr(0, 80)) << ", chunk " << size;
    }
  }
}

}  // namespace
}  // namespace dorv
