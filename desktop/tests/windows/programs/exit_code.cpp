// Runs a program with the rest of its own command line, waits for it, and
// writes "<exit code>" to the file named first: the code Windows recorded
// for it. Wine's server may end a process's Unix side with SIGKILL on its way
// out (see run_suite.sh), after that code was recorded, so a test that reads
// the Unix status of `wine` can see 137 where the program ended with 0 or 1.
// Ends with 2 when it cannot start the program.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/windows/win32.h"

namespace {

// The command line after its first `skip` arguments, as written.
std::wstring rest_of_command_line(int skip) {
  const wchar_t* at = GetCommandLineW();
  for (int i = 0; i < skip; ++i) {
    while (*at == L' ' || *at == L'\t') ++at;
    bool quoted = false;
    while (*at != L'\0' && (quoted || (*at != L' ' && *at != L'\t'))) {
      if (*at == L'"') quoted = !quoted;
      ++at;
    }
  }
  while (*at == L' ' || *at == L'\t') ++at;
  return at;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: exit_code RESULT_FILE PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  std::wstring command = rest_of_command_line(2);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &started)) {
    std::fprintf(stderr, "exit_code: cannot start %s: %s\n", dorv::platform::win32::utf8(command).c_str(),
                 dorv::platform::win32::last_error_text().c_str());
    return 2;
  }
  const dorv::platform::win32::Handle process(started.hProcess), thread(started.hThread);
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  FILE* result = std::fopen(argv[1], "wb");
  if (result == nullptr) return 2;
  std::fprintf(result, "%lu\n", static_cast<unsigned long>(code));
  std::fclose(result);
  return 0;
}
