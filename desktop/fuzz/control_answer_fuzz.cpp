// Any answer to a control request, cut into chunks where the input says:
// the streaming reader judges it as a plain reading of the whole answer does
// (plain_reading.h), keeping of a status line only its start.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plain_reading.h"
#include "supervisor/control.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const plain::Input input = plain::split_input(std::string_view(reinterpret_cast<const char*>(data), size));
  dorv::ControlAnswerReader reader;
  for (const std::string_view chunk : plain::chunks(input.stream, input.sizes)) reader.feed(chunk);
  const std::string judged = plain::judgement_text(reader.finish());
  if (judged != plain::judge_answer_plainly(input.stream, dorv::ControlAnswerReader::status_line_kept)) {
    __builtin_trap();
  }
  return 0;
}
