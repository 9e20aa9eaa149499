// Stands in for Node.js running the local server, as a small Windows program
// that DORV_NODE names. What it does is chosen by the STANDIN_* variables
// that tests/support/standin.h lists, the same as for the Linux edition's
// stand-in. Without STANDIN_STDOUT_B64 it listens on the port it was given
// (any, for 0), names it in its readiness line and answers the control
// requests: GET /api/atividade with {"ativos":2,"naoSalvos":1}, POST
// /api/encerrar by ending with code 0, each only with the right X-Dorv-Token. Asked for "--version", it
// answers like Node.js and ends.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <string>

#include "platform/windows/win32.h"

namespace {

namespace win32 = dorv::platform::win32;

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string current_folder() {
  wchar_t buffer[4096];
  const DWORD length = GetCurrentDirectoryW(4096, buffer);
  return win32::utf8({buffer, length});
}

// What it was started with, one "name=value" line each, as both editions'
// stand-ins write it.
void record_start(int argc, char** argv) {
  const std::string path = variable("STANDIN_ENV_OUT");
  if (path.empty()) return;
  std::ofstream out(path, std::ios::binary);
  out << "cwd=" << current_folder() << "\n"
      << "argument=" << (argc > 1 ? argv[1] : "") << "\n"
      << "pid=" << GetCurrentProcessId() << "\n";
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    if (std::wcsncmp(entry, L"DORV_", 5) == 0) out << win32::utf8(entry) << "\n";
  }
  FreeEnvironmentStringsW(block);
}

void record_pid() {
  const std::string path = variable("STANDIN_PID_OUT");
  if (!path.empty()) std::ofstream(path) << GetCurrentProcessId();
}

void start_child() {
  const std::string out = variable("STANDIN_CHILD_PID_OUT");
  if (out.empty()) return;
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  std::wstring line = L"\"" + std::wstring(program) + L"\" --sleep";
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &child)) {
    std::exit(3);
  }
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  std::ofstream(out) << child.dwProcessId;
}

std::string read_request(SOCKET client) {
  std::string request;
  char block[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const int count = recv(client, block, sizeof block, 0);
    if (count <= 0) break;
    request.append(block, static_cast<std::size_t>(count));
  }
  return request;
}

void answer(SOCKET client, const std::string& status, const std::string& body) {
  const std::string response =
      "HTTP/1.1 " + status +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body;
  send(client, response.data(), static_cast<int>(response.size()), 0);
  shutdown(client, SD_SEND);
  closesocket(client);
}

[[noreturn]] void serve(SOCKET listener) {
  const std::string token_header = "X-Dorv-Token: " + variable("DORV_TOKEN") + "\r\n";
  for (;;) {
    const SOCKET client = accept(listener, nullptr, nullptr);
    if (client == INVALID_SOCKET) std::exit(4);
    const std::string request = read_request(client);
    if (request.find(token_header) == std::string::npos) {
      answer(client, "401 Unauthorized", "{}");
    } else if (request.rfind("GET /api/atividade ", 0) == 0) {
      answer(client, "200 OK", "{\"ativos\":2,\"naoSalvos\":1}");
    } else if (request.rfind("POST /api/encerrar ", 0) == 0) {
      answer(client, "200 OK", "{}");
      std::exit(0);
    } else {
      answer(client, "404 Not Found", "{}");
    }
  }
}

void write_all(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

std::string from_base64(const std::string& text) {
  static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    const auto digit = digits.find(c);
    if (digit == std::string::npos) continue;  // '=' and line ends
    bits = (bits << 6) | static_cast<unsigned>(digit);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return bytes;
}

// Its output as the test gave it, then what STANDIN_FLOOD_MB and STANDIN_THEN
// ask for; without STANDIN_THEN it stays.
[[noreturn]] void act_the_script(const std::string& output) {
  write_all(from_base64(output));
  const std::string block(std::size_t{1024} * 1024, 'x');
  for (int i = std::atoi(variable("STANDIN_FLOOD_MB").c_str()); i > 0; --i) write_all(block);
  const std::string then = variable("STANDIN_THEN");
  if (then.rfind("exit:", 0) == 0) std::exit(std::atoi(then.c_str() + 5));
  Sleep(INFINITE);
  std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--version") {
    std::puts("v20.0.0");
    return 0;
  }
  if (argc > 1 && std::string(argv[1]) == "--sleep") Sleep(INFINITE);  // the child it leaves
  // Bytes as written, as Node.js writes them: no CR added before each LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  record_pid();
  record_start(argc, argv);
  start_child();
  std::fputs(variable("STANDIN_STDERR").c_str(), stderr);
  std::fflush(stderr);
  // Set but empty, it still means: say nothing.
  if (GetEnvironmentVariableW(L"STANDIN_STDOUT_B64", nullptr, 0) > 0)
    act_the_script(variable("STANDIN_STDOUT_B64"));

  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(std::atoi(variable("DORV_PORT").c_str())));
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0) {
    return 5;
  }
  int size = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  const int port = ntohs(address.sin_port);

  std::printf("starting\n{\"pronto\": true, \"porta\": %d}\r\n", port);
  std::fflush(stdout);
  serve(listener);
}
