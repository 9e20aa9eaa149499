// How a second instance's command line travels to the running instance: one
// message format and one set of limits, whatever carries the bytes (a Unix
// socket on Linux, a named pipe on Windows).
//
// A message is a 32-bit little-endian length, then that many bytes of body:
// the argument count, each argument, the working folder and the activation
// token, each text preceded by its own 32-bit little-endian length. The
// running instance answers with one acknowledgement byte.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/single_instance.h"

namespace dorv::platform::second_instance {

// How long a second instance waits for the running instance, all told.
inline constexpr auto delivery_time_limit = std::chrono::seconds(10);
// Far above any real command line; keeps a broken peer from making the
// running instance allocate without bound.
inline constexpr std::uint32_t max_body_bytes = 1024 * 1024;
inline constexpr std::size_t header_bytes = 4;
inline constexpr char acknowledgement = 'k';

// The whole message. Error text: why it cannot be sent.
Result<std::string> encode(const SecondInstance& start);

// The body's length from a message's header; nothing beyond the limit.
std::optional<std::uint32_t> body_size(std::span<const char, header_bytes> header);

// Nothing when the body is not one `encode` could have made.
std::optional<SecondInstance> decode_body(std::string_view body);

// What went wrong between two starts goes to standard error only: the
// person sees the running instance's window either way.
void report(std::string_view text);

}  // namespace dorv::platform::second_instance
