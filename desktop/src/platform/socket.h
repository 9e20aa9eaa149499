// TCP connections to the local server over IPv4 loopback.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/result.h"

namespace dorv::platform {

// A connected socket, closed when it goes; never inherited by a child.
class Socket {
 public:
  using Native = std::intptr_t;  // a descriptor, or a SOCKET on Windows
  static constexpr Native invalid = -1;

  explicit Socket(Native native) : native_(native) {}
  Socket(Socket&& other) noexcept : native_(other.native_) { other.native_ = invalid; }
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  Native native() const { return native_; }

 private:
  Native native_ = invalid;
};

// Connects to 127.0.0.1:port, waiting at most `limit` for the connection.
// Error text: the socket layer's description; "connection timed out" when the
// limit passed.
Result<Socket> connect_loopback(std::uint16_t port, std::chrono::milliseconds limit);

// Bounds each single send and receive call. Failures are ignored.
void set_receive_timeout(Socket& socket, std::chrono::milliseconds limit);
void set_send_timeout(Socket& socket, std::chrono::milliseconds limit);

// One send call: the number of bytes sent (0 means no progress). Never raises
// a signal on a reset connection; an interrupted call is repeated.
Result<std::size_t> send_some(Socket& socket, std::span<const char> bytes);

// One receive call: 0 at the end of the stream. A time-out is an error.
Result<std::size_t> receive_some(Socket& socket, std::span<char> buffer);

}  // namespace dorv::platform
