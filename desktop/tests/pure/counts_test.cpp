// The counts read from the server's answers, without parsing JSON: checked on
// both editions.
#include "supervisor/control.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dorv {
namespace {

// Checks a count found by searching the text, not by parsing it. White space is dropped even
// inside strings, so "at ivos" matches, and the first match wins at any depth: 5 from the inner
// object, not the outer 1.
TEST(ExtractCount, FirstKeyAndItsDigits) {
  struct Case {
    std::string body;
    std::string key;
    std::optional<std::uint32_t> count;
  };
  // Digits are read up to the first other character, so 2.5 gives 2, but a quote or minus sign
  // before them gives nothing. 4294967295 is the 32-bit maximum; one more gives nothing.
  const std::vector<Case> cases = {
      {R"({"ativos": 2, "naoSalvos": 1})", "ativos", 2},
      {R"({"ativos": 2, "naoSalvos": 1})", "naoSalvos", 1},
      {"{ \"ativos\" :  7 }", "ativos", 7},
      {"{\"at ivos\":\n7}", "ativos", 7},
      {"{\"ativos\":\u00a0\u30007}", "ativos", 7},
      {R"({"x":{"ativos":5},"ativos":1})", "ativos", 5},
      {R"({"ativos":2.5})", "ativos", 2},
      {R"({"ativos":007})", "ativos", 7},
      {R"({"ativos":4294967295})", "ativos", 4294967295u},
      {R"({"ativos":4294967296})", "ativos", std::nullopt},
      {R"({"ativos":"2"})", "ativos", std::nullopt},
      {R"({"ativos":-2})", "ativos", std::nullopt},
      {R"({"ativos":true})", "ativos", std::nullopt},
      {R"({"naoSalvos":3})", "ativos", std::nullopt},
      {R"({ativos:3})", "ativos", std::nullopt},
      {"", "ativos", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_count(c.body, c.key), c.count) << c.body;
}

}  // namespace
}  // namespace dorv
