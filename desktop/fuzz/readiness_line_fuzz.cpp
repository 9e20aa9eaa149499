// Any line the server prints: the readiness parse never faults, and a port
// it reports is one the line really announced.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text.h"
#include "supervisor/readiness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto port = dorv::parse_readiness_line(line);
  if (!port) return 0;
  const std::string compacted = dorv::remove_unicode_whitespace(line);
  if (*port == 0 || compacted.front() != '{' || compacted.find("\"pronto\":true") == std::string::npos ||
      dorv::number_after_key(compacted, "porta", 65535) != *port) {
    __builtin_trap();
  }
  return 0;
}
