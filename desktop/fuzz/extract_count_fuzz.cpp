// Any answer body: the count reading never faults, and a count it reports
// is written in digits right after the key.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"
#include "supervisor/control.h"

namespace {

// The digits of `count` follow `"key":` somewhere in the body once its white
// space is gone (leading zeros allowed).
bool written_after_key(const std::string& compacted, std::string_view key, std::uint32_t count) {
  const std::string marker = "\"" + std::string(key) + "\":";
  const auto at = compacted.find(marker);
  if (at == std::string::npos) return false;
  std::string_view rest = std::string_view(compacted).substr(at + marker.size());
  while (rest.size() > 1 && rest.front() == '0' && rest[1] >= '0' && rest[1] <= '9') rest.remove_prefix(1);
  return rest.starts_with(std::to_string(count));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::string compacted = dorv::remove_unicode_whitespace(body);
  for (const std::string_view key : {"ativos", "naoSalvos"}) {
    const auto count = dorv::extract_count(body, key);
    if (count && !written_after_key(compacted, key, *count)) __builtin_trap();
  }
  return 0;
}
