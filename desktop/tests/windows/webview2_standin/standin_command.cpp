// Sends one command to the WebView2 stand-in in a running program:
//
//   standin_command.exe <command line…>
//
// The words are joined with spaces into one command (see standin.cpp for
// the list); the pipe is the one named by STANDIN_WEBVIEW2_COMMANDS. Exits 0
// once the stand-in has taken the command over to its UI thread; 1 when it
// could not, saying why. The pipe may not be there yet while the program
// starts, so it is waited for, up to 30 s.
#include "platform/windows/win32.h"

#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

using dorv::platform::win32::Handle;
using dorv::platform::win32::last_error_text;
using dorv::platform::win32::utf8;

namespace {

int fail(const std::string& why) {
  std::fprintf(stderr, "standin_command: %s\n", why.c_str());
  return 1;
}

struct LocalFreeing {
  void operator()(wchar_t** arguments) const { LocalFree(arguments); }
};

Handle connect(const std::wstring& name) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    Handle pipe(
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (pipe.valid() || std::chrono::steady_clock::now() > limit) return pipe;
    if (GetLastError() == ERROR_PIPE_BUSY) {
      WaitNamedPipeW(name.c_str(), 1000);  // another command is being served
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // not open yet
    }
  }
}

}  // namespace

int main() {
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreeing> arguments(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!arguments || count < 2) return fail("usage: standin_command.exe <command line>");
  std::string line;
  for (int i = 1; i < count; ++i) line += (i > 1 ? " " : "") + utf8(arguments.get()[i]);

  wchar_t name[512];
  const DWORD length = GetEnvironmentVariableW(L"STANDIN_WEBVIEW2_COMMANDS", name, 512);
  if (length == 0 || length >= 512) return fail("STANDIN_WEBVIEW2_COMMANDS names no pipe");
  const Handle pipe = connect(name);
  if (!pipe.valid()) return fail("no pipe " + utf8(name) + ": " + last_error_text());

  line += '\n';
  DWORD count_done = 0;
  if (!WriteFile(pipe.get(), line.data(), static_cast<DWORD>(line.size()), &count_done, nullptr)) {
    return fail("write: " + last_error_text());
  }
  char acknowledgement = 0;
  if (!ReadFile(pipe.get(), &acknowledgement, 1, &count_done, nullptr) || count_done != 1) {
    return fail("no acknowledgement: " + last_error_text());
  }
  return acknowledgement == '1' ? 0 : fail("the stand-in's UI thread is gone");
}
