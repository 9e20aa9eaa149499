// Any answer the local server may give to a control request, sent through a
// real loopback connection: the client never faults, takes the body only
// from a well-formed 200 answer, and otherwise says what was wrong.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "common/text.h"
#include "supervisor/control.h"

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// One listener for the whole run; each input is one connection on it.
struct Listener {
  Descriptor socket{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  std::uint16_t port = 0;

  Listener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(socket.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(socket.get(), 4) != 0 ||
        getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      __builtin_trap();
    }
    port = ntohs(address.sin_port);
  }
};

// Reads the request to its blank line, answers `response`, closes.
void answer(int listener, std::string_view response) {
  Descriptor connection(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  if (connection.get() < 0) return;
  std::string request;
  char block[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t count = recv(connection.get(), block, sizeof block, 0);
    if (count <= 0) return;
    request.append(block, static_cast<std::size_t>(count));
  }
  while (!response.empty()) {
    const ssize_t sent = send(connection.get(), response.data(), response.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    response.remove_prefix(static_cast<std::size_t>(sent));
  }
}

void check(std::string_view response, const dorv::Result<std::string>& body) {
  if (!dorv::is_valid_utf8(response)) {
    if (body.ok() || dorv::error_text(body) != "leitura: stream did not contain valid UTF-8") __builtin_trap();
    return;
  }
  const auto header_end = response.find("\r\n\r\n");
  if (header_end == std::string_view::npos) {
    if (body.ok() || dorv::error_text(body) != "resposta inválida") __builtin_trap();
    return;
  }
  const std::string_view header = response.substr(0, header_end);
  const std::string_view first_line = header.substr(0, header.find('\n'));
  if (!body.ok()) {
    if (!dorv::error_text(body).starts_with("resposta ")) __builtin_trap();
    if (first_line.find(" 200") != std::string_view::npos) __builtin_trap();
    return;
  }
  if (first_line.find(" 200") == std::string_view::npos) __builtin_trap();
  if (body.value() != response.substr(header_end + 4)) __builtin_trap();
  (void)dorv::extract_count(body.value(), "ativos");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Listener listener;
  const std::string_view response(reinterpret_cast<const char*>(data), size);
  std::thread server(answer, listener.socket.get(), response);
  const auto body = dorv::control_request(listener.port, std::string(48, 'a'), "GET", "/api/atividade");
  server.join();
  check(response, body);
  return 0;
}
