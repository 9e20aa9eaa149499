/*
 * Opens TCP connections to this machine's loopback address and moves bytes over them with Winsock.
 * connect_loopback starts Winsock, issues the connect in non-blocking mode so that finish_connect
 * can bound the wait, and hands back a blocking socket owned by a Socket. The timeout setters and
 * the send and receive calls then work on that socket. Failures come back as text made from the
 * Winsock code.
 */
#include "platform/socket.h"

// windows.h before every other system header.
#include "platform/windows/win32.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

namespace dorv::platform {
namespace {

SOCKET handle(const Socket& socket) { return static_cast<SOCKET>(socket.native()); }

// Winsock is started once for the process's life; it is never cleaned up,
// since a socket may still be in use on another thread at exit.
int start_winsock() {
  // Later calls get the first call's result, a failure included: WSAStartup is not tried again.
  static std::once_flag started;
  static int failure = 0;
  std::call_once(started, [] {
    WSADATA data;
    failure = WSAStartup(MAKEWORD(2, 2), &data);
  });
  return failure;
}

std::string socket_error_text(int code) {
  if (code == WSAETIMEDOUT) return "connection timed out";
  return win32::error_text(static_cast<DWORD>(code));
}

bool set_blocking(SOCKET socket, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  return ioctlsocket(socket, FIONBIO, &non_blocking) == 0;
}

// Waits for a connect issued in non-blocking mode; 0 or the socket's error.
// select, not WSAPoll: a refused connection shows in the exception set,
// where some Windows versions' WSAPoll never reports it.
int finish_connect(SOCKET socket, std::chrono::milliseconds limit) {
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(socket, &writable);
  FD_SET(socket, &failed);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  // Whole seconds, then the rest in microseconds: 2500 ms gives 2 s and 500 * 1000 = 500000 µs.
  timeval wait{static_cast<long>(seconds.count()), static_cast<long>((limit - seconds).count() * 1000)};
  const int ready = select(0, nullptr, &writable, &failed, &wait);
  if (ready == SOCKET_ERROR) return WSAGetLastError();
  if (ready == 0) return WSAETIMEDOUT;
  int failure = 0;
  int length = sizeof failure;
  // A ready socket says only that the attempt ended; SO_ERROR tells how, with 0 for no error.
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failure), &length) != 0) {
    return WSAGetLastError();
  }
  // A socket in the exception set has failed even if SO_ERROR reads 0, so it must not pass for a
  // connection.
  if (failure == 0 && FD_ISSET(socket, &failed)) return WSAECONNREFUSED;
  return failure;
}

void set_timeout(Socket& socket, int option, std::chrono::milliseconds limit) {
  // Winsock takes these limits as a DWORD of milliseconds and reads 0 as no limit at all.
  const DWORD value = static_cast<DWORD>(limit.count());
  setsockopt(handle(socket), SOL_SOCKET, option, reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this test, moving a socket onto itself would close it.
  if (this != &other) {
    if (native_ != invalid) closesocket(static_cast<SOCKET>(native_));
    native_ = other.native_;
    other.native_ = invalid;
  }
  return *this;
}

Socket::~Socket() {
  if (native_ != invalid) closesocket(static_cast<SOCKET>(native_));
}

Result<Socket> connect_loopback(std::uint16_t port, std::chrono::milliseconds limit) {
  if (const int failure = start_winsock(); failure != 0) return error(socket_error_text(failure));
  // Not inheritable: a server started meanwhile must not hold our connection.
  const SOCKET raw = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (raw == INVALID_SOCKET) return error(socket_error_text(WSAGetLastError()));
  // Owned from here on, so that each early return below closes it.
  Socket owned(static_cast<Socket::Native>(raw));
  if (!set_blocking(raw, false)) return error(socket_error_text(WSAGetLastError()));

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int failure = 0;
  if (connect(raw, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    failure = WSAGetLastError();
  // WSAEWOULDBLOCK means the connect is under way; other codes are final.
  if (failure == WSAEWOULDBLOCK) failure = finish_connect(raw, limit);
  if (failure != 0) return error(socket_error_text(failure));
  // The receive and send timeouts act on blocking calls only.
  if (!set_blocking(raw, true)) return error(socket_error_text(WSAGetLastError()));
  return owned;
}

void set_receive_timeout(Socket& socket, std::chrono::milliseconds limit) {
  set_timeout(socket, SO_RCVTIMEO, limit);
}

void set_send_timeout(Socket& socket, std::chrono::milliseconds limit) {
  set_timeout(socket, SO_SNDTIMEO, limit);
}

Result<std::size_t> send_some(Socket& socket, std::span<const char> bytes) {
  // send takes an int, which 3 GiB would overflow, so one call offers at most 1 GiB. Fewer bytes
  // may go out than were given; the returned count says where to go on.
  const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), 1u << 30));
  const int sent = send(handle(socket), bytes.data(), size, 0);
  if (sent == SOCKET_ERROR) return error(socket_error_text(WSAGetLastError()));
  return static_cast<std::size_t>(sent);
}

Result<std::size_t> receive_some(Socket& socket, std::span<char> buffer) {
  const int size = static_cast<int>(std::min<std::size_t>(buffer.size(), 1u << 30));
  const int received = recv(handle(socket), buffer.data(), size, 0);
  if (received == SOCKET_ERROR) return error(socket_error_text(WSAGetLastError()));
  // With a non-empty buffer, 0 means the peer has ended its sending, not an error.
  return static_cast<std::size_t>(received);
}

}  // namespace dorv::platform
