// Stands in for Node.js running the local server, as a small Windows program
// that DORV_NODE names. What it does comes from STANDIN_* variables:
//   STANDIN_RECORD     a file where it writes what it was started with, and
//                      its own process id
//   STANDIN_MODE       "ready" (default), "wrong_port" (reports another port
//                      than it listens on), "exit" (ends before readiness),
//                      "sleep" (waits forever, says nothing)
//   STANDIN_THEN       "exit:N": after readiness, end with code N
//   STANDIN_REPORT_PORT  the port its readiness line names, whatever it
//                      listens on
//   (asked for "--version", it answers like Node.js and ends)
//   STANDIN_CHILD_PID_OUT  starts a copy of itself in "sleep" mode and
//                      writes that child's process id to this file
// When ready it answers the control requests: GET /api/atividade with
// {"ativos":2,"naoSalvos":1}, POST /api/encerrar by ending with code 0, each
// only with the right X-Dorv-Token.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string utf8(const wchar_t* text, int length) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
  return result;
}

// Paths may hold any character: read them as UTF-16, write them as UTF-8.
std::string wide_variable(const wchar_t* name) {
  wchar_t buffer[4096];
  const DWORD length = GetEnvironmentVariableW(name, buffer, 4096);
  return utf8(buffer, static_cast<int>(length));
}

std::string current_folder() {
  wchar_t buffer[4096];
  const DWORD length = GetCurrentDirectoryW(4096, buffer);
  return utf8(buffer, static_cast<int>(length));
}

void record(int argc, char** argv) {
  const std::string path = variable("STANDIN_RECORD");
  if (path.empty()) return;
  std::ofstream out(path, std::ios::binary);
  const char* ticket = std::getenv("DORV_BOOTSTRAP_TICKET");
  out << "token=" << variable("DORV_TOKEN") << "\n"
      << "data=" << wide_variable(L"DORV_DADOS_BASE") << "\n"
      << "port=" << variable("DORV_PORT") << "\n"
      << "ticket=" << (ticket != nullptr ? ticket : "<absent>") << "\n"
      << "folder=" << current_folder() << "\n"
      << "argument=" << (argc > 1 ? argv[1] : "") << "\n"
      << "pid=" << GetCurrentProcessId() << "\n";
}

void start_child() {
  const std::string out = variable("STANDIN_CHILD_PID_OUT");
  if (out.empty()) return;
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  SetEnvironmentVariableW(L"STANDIN_MODE", L"sleep");
  SetEnvironmentVariableW(L"STANDIN_CHILD_PID_OUT", nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  std::wstring line = L"\"" + std::wstring(program) + L"\"";
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &child)) {
    std::exit(3);
  }
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  SetEnvironmentVariableW(L"STANDIN_MODE", nullptr);
  std::ofstream(out) << child.dwProcessId << "\n";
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

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--version") {
    std::puts("v20.0.0");
    return 0;
  }
  const std::string mode = variable("STANDIN_MODE");
  if (mode == "sleep") Sleep(INFINITE);
  record(argc, argv);
  // Bytes as written, as Node.js writes them: no CR added before each LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::fputs("standin: error output\n", stderr);
  std::fflush(stderr);
  if (mode == "exit") return 9;
  start_child();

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
  int port = ntohs(address.sin_port);
  if (mode == "wrong_port") port = port == 65535 ? 1 : port + 1;
  if (const std::string reported = variable("STANDIN_REPORT_PORT"); !reported.empty()) {
    port = std::atoi(reported.c_str());
  }

  std::printf("starting\n{\"pronto\": true, \"porta\": %d}\r\n", port);
  std::fflush(stdout);
  const std::string then = variable("STANDIN_THEN");
  if (then.rfind("exit:", 0) == 0) return std::atoi(then.c_str() + 5);
  serve(listener);
}
