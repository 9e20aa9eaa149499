// Started inside a server job by the keeper tests as its server: listens on
// the loopback, says its port and pid on its standard output, and writes
// each request it gets, up to its blank line, to <folder>/request. Then
// `ends`: a moment later it writes <folder>/ended and exits 0, so only a
// keeper that waits for it lets it end by itself; `stays`: it never ends;
// `stranger`: as `stays`, but as the user nobody, who then owns its sockets
// (a program of another user's that took the port).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string folder = argv[1];
  const std::string_view then = argv[2];
  if (then == "stranger" && (setgid(65534) != 0 || setuid(65534) != 0)) return 3;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 8) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return 1;
  }
  std::printf("%d %d\n", ntohs(address.sin_port), static_cast<int>(getpid()));
  std::fflush(stdout);

  for (;;) {
    const int connection = accept(listener, nullptr, nullptr);
    if (connection < 0) continue;
    std::string request;
    std::array<char, 512> block;
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t count = recv(connection, block.data(), block.size(), 0);
      if (count <= 0) break;
      request.append(block.data(), static_cast<std::size_t>(count));
    }
    std::ofstream(folder + "/request", std::ios::binary) << request;
    if (then == "ends") {
      usleep(300 * 1000);
      std::ofstream(folder + "/ended") << "ended\n";
      return 0;
    }
  }
}
