#include "platform/socket_peer.h"

#include "platform/linux/own_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/linux/errno_text.h"

namespace dorv::platform {
namespace {

// An address as the kernel writes it in /proc/net/tcp and tcp6: each 32-bit
// word of the address as it lies in memory, in hexadecimal, then the port.
std::string kernel_text(const sockaddr_in& address) {
  std::array<char, 32> text;
  std::snprintf(text.data(), text.size(), "%08X:%04X", static_cast<unsigned>(address.sin_addr.s_addr),
                static_cast<unsigned>(ntohs(address.sin_port)));
  return text.data();
}

// The same address as a socket of the IPv6 family sees it (a listener on
// "::" takes IPv4 connections as mapped addresses).
std::string mapped_kernel_text(const sockaddr_in& address) {
  in6_addr mapped{};
  mapped.s6_addr[10] = 0xff;
  mapped.s6_addr[11] = 0xff;
  static_assert(sizeof address.sin_addr == 4);
  std::memcpy(&mapped.s6_addr[12], &address.sin_addr, 4);
  std::array<std::uint32_t, 4> words;
  std::memcpy(words.data(), &mapped, sizeof mapped);
  std::array<char, 48> text;
  std::snprintf(text.data(), text.size(), "%08X%08X%08X%08X:%04X", static_cast<unsigned>(words[0]),
                static_cast<unsigned>(words[1]), static_cast<unsigned>(words[2]),
                static_cast<unsigned>(words[3]), static_cast<unsigned>(ntohs(address.sin_port)));
  return text.data();
}

// The owner of the socket whose local end is `local` and remote end
// `remote` in one of the kernel's tables; nothing when it lists none.
std::optional<uid_t> owner_in(const char* table, const std::string& local, const std::string& remote) {
  std::ifstream file(table);
  std::string line;
  std::getline(file, line);  // the heading
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string slot, own_end, other_end, state, queues, timer, retransmits;
    uid_t uid = 0;
    if (!(fields >> slot >> own_end >> other_end >> state >> queues >> timer >> retransmits >> uid)) continue;
    if (own_end == local && other_end == remote) return uid;
  }
  return std::nullopt;
}

}  // namespace

Status check_own_server(const Socket& socket) { return check_own_server(static_cast<int>(socket.native())); }

Status check_own_server(int descriptor) {
  sockaddr_in ours{}, theirs{};
  socklen_t length = sizeof ours;
  if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&ours), &length) != 0) {
    return error(errno_text(errno));
  }
  length = sizeof theirs;
  if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&theirs), &length) != 0) {
    return error(errno_text(errno));
  }
  // The server's end of this very connection: its local end is our remote.
  auto owner = owner_in("/proc/net/tcp", kernel_text(theirs), kernel_text(ours));
  if (!owner) owner = owner_in("/proc/net/tcp6", mapped_kernel_text(theirs), mapped_kernel_text(ours));
  if (!owner) return error("o outro lado da conexão não aparece nas tabelas do sistema");
  if (*owner != getuid())
    return error("a porta pertence a outro usuário (uid " + std::to_string(*owner) + ")");
  return Ok{};
}

}  // namespace dorv::platform
