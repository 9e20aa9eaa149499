#include "platform/socket_peer.h"

// windows.h before every other system header.
#include "platform/windows/win32.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// iphlpapi.h after the socket headers, whose types it uses.
#include <iphlpapi.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/server_job_cell.h"

namespace dorv::platform {
namespace {

// The process that owns the socket whose local end is `local` and remote
// end `remote`, as the system's table of connections names it; nothing when
// the table lists no such connection.
std::optional<DWORD> owner_of(const sockaddr_in& local, const sockaddr_in& remote) {
  std::vector<char> storage(std::size_t{16} * 1024);
  for (int attempt = 0; attempt < 4; ++attempt) {
    auto size = static_cast<DWORD>(storage.size());
    const DWORD result =
        GetExtendedTcpTable(storage.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    if (result == ERROR_INSUFFICIENT_BUFFER) {
      storage.resize(size + 4096);  // connections come and go between the calls
      continue;
    }
    if (result != NO_ERROR) return std::nullopt;
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(storage.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID& row = table->table[i];
      // The ports are in network order in the low 16 bits.
      if (row.dwLocalAddr == local.sin_addr.s_addr && (row.dwLocalPort & 0xffff) == local.sin_port &&
          row.dwRemoteAddr == remote.sin_addr.s_addr && (row.dwRemotePort & 0xffff) == remote.sin_port) {
        return row.dwOwningPid;
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

bool in_server_job(DWORD process_id) {
  const HANDLE job = server_job_cell();
  if (job == nullptr) return false;
  const win32::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  BOOL inside = FALSE;
  return process.valid() && IsProcessInJob(process.get(), job, &inside) && inside;
}

}  // namespace

Status check_own_server(const Socket& socket) {
  const auto handle = static_cast<SOCKET>(socket.native());
  sockaddr_in ours{}, theirs{};
  int length = sizeof ours;
  if (getsockname(handle, reinterpret_cast<sockaddr*>(&ours), &length) != 0) {
    return error(win32::error_text(static_cast<DWORD>(WSAGetLastError())));
  }
  length = sizeof theirs;
  if (getpeername(handle, reinterpret_cast<sockaddr*>(&theirs), &length) != 0) {
    return error(win32::error_text(static_cast<DWORD>(WSAGetLastError())));
  }
  // The server's end of this very connection: its local end is our remote.
  const auto owner = owner_of(theirs, ours);
  if (!owner) return error("o outro lado da conexão não aparece nas tabelas do sistema");
  // Wine names no owner (process 0) for any connection: an owner the system
  // does not name is no stranger it named, and is taken as the server.
  if (*owner == 0 || *owner == GetCurrentProcessId() || in_server_job(*owner)) return Ok{};
  return error("a porta pertence a um processo fora do servidor (pid " + std::to_string(*owner) + ")");
}

}  // namespace dorv::platform

namespace dorv::platform {
namespace {

std::atomic<HANDLE> current_server_job{nullptr};

}  // namespace

HANDLE server_job_cell() { return current_server_job.load(); }

void set_server_job_cell(HANDLE job) { current_server_job.store(job); }

}  // namespace dorv::platform
