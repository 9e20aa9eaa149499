// A loopback server that answers its connections, one after the other, with
// fixed bytes and records the requests, for testing the shell's own HTTP
// client against a real socket.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dorv::testing {

class CannedServer {
 public:
  // `keep_open`: after answering, hold each connection open for that long.
  explicit CannedServer(std::string response,
                        std::chrono::milliseconds keep_open = std::chrono::milliseconds(0))
      : CannedServer(std::vector<std::string>{std::move(response)}, keep_open) {}

  explicit CannedServer(std::vector<std::string> responses,
                        std::chrono::milliseconds keep_open = std::chrono::milliseconds(0))
      : listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A server that could not bind would hand out a port it does not hold.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0) {
      ADD_FAILURE() << "the canned server cannot listen on loopback: errno " << errno;
    }
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    worker_ = std::thread([this, responses = std::move(responses), keep_open] {
      for (const auto& response : responses) answer(response, keep_open);
    });
  }
  ~CannedServer() {
    shutdown(listener_, SHUT_RDWR);
    worker_.join();
    close(listener_);
  }
  CannedServer(const CannedServer&) = delete;
  CannedServer& operator=(const CannedServer&) = delete;

  std::uint16_t port() const { return port_; }

  // The first request, once it has arrived.
  std::string request() {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return !requests_.empty(); });
    return requests_.front();
  }

  // The requests received so far.
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void answer(const std::string& response, std::chrono::milliseconds keep_open) {
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    std::string request;
    char block[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t count = recv(connection, block, sizeof block, 0);
      if (count <= 0) break;
      request.append(block, static_cast<std::size_t>(count));
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    arrived_.notify_all();
    send(connection, response.data(), response.size(), MSG_NOSIGNAL);
    std::this_thread::sleep_for(keep_open);
    close(connection);
  }

  int listener_;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> requests_;
  std::thread worker_;
};

// A loopback port on which nothing listens (just released).
inline std::uint16_t unused_port() {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "no loopback port to probe: errno " << errno;
  }
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}

}  // namespace dorv::testing
