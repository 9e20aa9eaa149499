// Any answer the local server may give to a control request, sent through a
// real loopback connection: the client never faults, and judges the answer
// as a plain reading of the whole answer does (plain_reading.h): the body's
// counts only from a well-formed 200 answer, otherwise what was wrong.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "plain_reading.h"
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

// One loopback server for the whole run, on a thread of its own: it answers
// each connection with the response of the input under test, and the input
// is done once that connection is closed.
class Server {
 public:
  Server() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_.get(), 4) != 0 ||
        getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      __builtin_trap();
    }
    port_ = ntohs(address.sin_port);
    std::thread([this] { serve(); }).detach();
  }

  std::uint16_t port() const { return port_; }

  // Runs `client` while the server answers its one connection with `response`.
  template <class Client>
  auto exchange(std::string_view response, Client&& client) {
    {
      std::lock_guard lock(mutex_);
      response_ = response;
      answered_ = false;
    }
    auto result = client();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return answered_; });
    return result;
  }

 private:
  void serve() {
    for (;;) {
      {
        Descriptor connection(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.get() < 0) continue;
        answer(connection, current_response());
      }
      {
        std::lock_guard lock(mutex_);
        answered_ = true;
      }
      changed_.notify_all();
    }
  }

  std::string_view current_response() {
    std::lock_guard lock(mutex_);
    return response_;
  }

  // Reads the request to its blank line, then sends `response`.
  static void answer(const Descriptor& connection, std::string_view response) {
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

  Descriptor listener_{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string_view response_;
  bool answered_ = false;
};

void check(std::string_view response, const dorv::Result<dorv::ControlAnswer>& answer) {
  const std::string expected =
      plain::judge_answer_plainly(response, dorv::ControlAnswerReader::status_line_kept);
  if (plain::judgement_text(answer) != expected) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Lives as long as the process: its thread never ends.
  static Server& server = *new Server;
  const std::string_view response(reinterpret_cast<const char*>(data), size);
  const auto answer = server.exchange(response, [&] {
    return dorv::control_request(server.port(), std::string(48, 'a'), "GET", "/api/atividade");
  });
  check(response, answer);
  return 0;
}
