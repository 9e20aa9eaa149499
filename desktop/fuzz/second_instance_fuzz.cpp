// Any message a second instance may send the running instance: decoding it never
// faults, what decodes is exactly what encoding that start gives back, and a
// header never asks for more than the limit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "platform/second_instance.h"

namespace second_instance = dorv::platform::second_instance;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  if (message.size() < second_instance::header_bytes) return 0;
  const auto body_size = second_instance::body_size(
      std::span<const char, second_instance::header_bytes>(message.data(), second_instance::header_bytes));
  if (body_size && *body_size > second_instance::max_body_bytes) __builtin_trap();

  const std::string_view body = message.substr(second_instance::header_bytes);
  const auto start = second_instance::decode_body(body);
  if (!start) return 0;
  const auto encoded = second_instance::encode(*start);
  if (!encoded) __builtin_trap();  // it came in under the limit, so it goes out under it
  if (std::string_view(encoded.value()).substr(second_instance::header_bytes) != body) __builtin_trap();
  const auto again = second_instance::body_size(std::span<const char, second_instance::header_bytes>(
      encoded.value().data(), second_instance::header_bytes));
  if (!again || *again != body.size()) __builtin_trap();
  return 0;
}
