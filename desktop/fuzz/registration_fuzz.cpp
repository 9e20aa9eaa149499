// Any answer of "reg": read the way the preflight reads it (invalid bytes
// replaced first), it never faults, and it names a version only when a "pv"
// line carries something that starts with a digit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"
#include "startup/preflight.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const std::string output = dorv::replace_invalid_utf8(raw);
  if (!dorv::is_valid_utf8(output)) __builtin_trap();
  if (dorv::is_valid_utf8(raw) && output != raw) __builtin_trap();
  if (!dorv::registration_names_version(output)) return 0;
  if (output.find("pv") == std::string::npos) __builtin_trap();
  if (output.find_first_of("0123456789") == std::string::npos) __builtin_trap();
  return 0;
}
