/*
 * Connects to a TCP port on this machine's IPv4 loopback address and moves bytes over the
 * connection. connect_loopback bounds the connect itself by a limit and returns a blocking Socket,
 * on which the receive and send timeouts can then be set. Each Socket owns its descriptor and
 * closes it once, since a move leaves the source invalid. The send and receive calls may transfer
 * less than asked, so callers loop for the rest.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/errno_text.h"

namespace dorv::platform {
namespace {

int fd(const Socket& socket) { return static_cast<int>(socket.native()); }

bool set_blocking(int descriptor, bool blocking) {
  // Reads the flags first, so only O_NONBLOCK changes and the other status flags survive.
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0) return false;
  return fcntl(descriptor, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

// Waits for a connect issued in non-blocking mode; 0 or the socket's error.
int finish_connect(int descriptor, std::chrono::milliseconds limit) {
  pollfd watched{.fd = descriptor, .events = POLLOUT, .revents = 0};
  int ready;
  do {
    ready = poll(&watched, 1, static_cast<int>(limit.count()));
  } while (ready < 0 && errno == EINTR);  // a signal restarts the whole limit; none is expected
  if (ready < 0) return errno;
  if (ready == 0) return ETIMEDOUT;
  // Writability only means the attempt has ended; SO_ERROR tells success (0) from failure, such as
  // ECONNREFUSED.
  int failure = 0;
  socklen_t length = sizeof failure;
  if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) return errno;
  return failure;
}

void set_timeout(Socket& socket, int option, std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  // Splits the limit: 1500 ms becomes 1 s and 500 * 1000 = 500000 µs.
  timeval value{.tv_sec = static_cast<time_t>(seconds.count()),
                .tv_usec = static_cast<suseconds_t>((limit - seconds).count() * 1000)};
  setsockopt(fd(socket), SOL_SOCKET, option, &value, sizeof value);
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this check a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    if (native_ != invalid) ::close(static_cast<int>(native_));
    native_ = other.native_;
    other.native_ = invalid;
  }
  return *this;
}

Socket::~Socket() {
  if (native_ != invalid) ::close(static_cast<int>(native_));
}

Result<Socket> connect_loopback(std::uint16_t port, std::chrono::milliseconds limit) {
  const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (descriptor < 0) return error(errno_text(errno));
  Socket owned(descriptor);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int failure = 0;
  if (connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Saved at once, because the fcntl calls in set_blocking can overwrite errno.
    failure = errno;
  }
  // A connect already under way carries on in blocking mode, and poll still bounds the wait for
  // it.
  if (!set_blocking(descriptor, true)) return error(errno_text(errno));
  if (failure == EINPROGRESS) failure = finish_connect(descriptor, limit);
  if (failure == ETIMEDOUT) return error("connection timed out");
  if (failure != 0) return error(errno_text(failure));
  return owned;
}

void set_receive_timeout(Socket& socket, std::chrono::milliseconds limit) {
  set_timeout(socket, SO_RCVTIMEO, limit);
}

void set_send_timeout(Socket& socket, std::chrono::milliseconds limit) {
  set_timeout(socket, SO_SNDTIMEO, limit);
}

Result<std::size_t> send_some(Socket& socket, std::span<const char> bytes) {
  for (;;) {
    // With MSG_NOSIGNAL a closed peer gives EPIPE here instead of a SIGPIPE that could end the
    // process.
    const ssize_t sent = send(fd(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (errno != EINTR) return error(errno_text(errno));
  }
}

Result<std::size_t> receive_some(Socket& socket, std::span<char> buffer) {
  for (;;) {
    const ssize_t received = recv(fd(socket), buffer.data(), buffer.size(), 0);
    // Zero is a result, not an error: for a non-empty buffer it means the peer has finished
    // sending.
    if (received >= 0) return static_cast<std::size_t>(received);
    if (errno != EINTR) return error(errno_text(errno));
  }
}

}  // namespace dorv::platform
