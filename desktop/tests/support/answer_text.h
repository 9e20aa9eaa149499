// How a control answer was judged, as one line of text, so that tables of
// answers can say what each must give.
#pragma once

#include <optional>
#include <string>

#include "supervisor/control.h"

namespace dorv::testing {

inline std::string answer_text(const Result<ControlAnswer>& answer) {
  if (!answer) return "erro: " + error_text(answer);
  const auto count = [](std::optional<std::uint32_t> value) { return value ? std::to_string(*value) : "-"; };
  return "ativos " + count(answer->ativos) + ", naoSalvos " + count(answer->naoSalvos);
}

}  // namespace dorv::testing
