// Plays the system at the end of the person's session for one program: sends
// a message to each top-level window of the process that owns the window of
// the given class, in turn, as Windows does, and prints what came back.
//   end_session CLASS query [critical]  WM_QUERYENDSESSION for a logoff (or a
//                                       forced end); prints 1 when every
//                                       window lets the session end, 0 as
//                                       soon as one holds it (the system asks
//                                       no other window then)
//   end_session CLASS end|cancel        WM_ENDSESSION TRUE (the session ends)
//                                       or FALSE (it was called off); prints
//                                       "returned" when every window
//                                       answered, "ended" when the process
//                                       ended before one of them did
// Ends with 1 when there is no such window, 2 on a wrong command line.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/windows/win32.h"

namespace {

// Longer than any answer may take on a loaded machine; a program that
// outlives it has hung, which the test then says.
constexpr UINT answer_limit_ms = 120000;

struct Search {
  DWORD process = 0;
  std::vector<HWND> windows;
};

BOOL CALLBACK take_window(HWND window, LPARAM search) {
  auto* found = reinterpret_cast<Search*>(search);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == found->process) found->windows.push_back(window);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  const bool query = argc >= 3 && std::strcmp(argv[2], "query") == 0;
  const bool end = argc == 3 && std::strcmp(argv[2], "end") == 0;
  const bool cancel = argc == 3 && std::strcmp(argv[2], "cancel") == 0;
  const bool critical = query && argc == 4 && std::strcmp(argv[3], "critical") == 0;
  if (!(query && (argc == 3 || critical)) && !end && !cancel) {
    std::fputs("usage: end_session CLASS query [critical] | end | cancel\n", stderr);
    return 2;
  }
  const HWND main_window = FindWindowW(dorv::platform::win32::wide(argv[1]).c_str(), nullptr);
  Search search;
  if (main_window == nullptr || GetWindowThreadProcessId(main_window, &search.process) == 0) {
    std::fprintf(stderr, "end_session: no window of class %s\n", argv[1]);
    return 1;
  }
  const dorv::platform::win32::Handle process(OpenProcess(SYNCHRONIZE, FALSE, search.process));
  EnumWindows(&take_window, reinterpret_cast<LPARAM>(&search));

  const UINT message = query ? WM_QUERYENDSESSION : WM_ENDSESSION;
  const WPARAM ending = end ? TRUE : FALSE;
  const LPARAM flags = ENDSESSION_LOGOFF | (critical ? ENDSESSION_CRITICAL : 0);
  for (const HWND window : search.windows) {
    DWORD_PTR answer = 0;
    const bool answered = SendMessageTimeoutW(window, message, query ? 0 : ending, flags, SMTO_NORMAL,
                                              answer_limit_ms, &answer);
    // A window whose thread ends while it holds the message never answers:
    // the process is on its way out then.
    if (!answered && GetLastError() != ERROR_TIMEOUT &&
        WaitForSingleObject(process.get(), answer_limit_ms) == WAIT_OBJECT_0) {
      std::puts("ended");
      return 0;
    }
    if (!answered) {
      std::fprintf(stderr, "end_session: no answer: %s\n", dorv::platform::win32::last_error_text().c_str());
      return 1;
    }
    if (query && answer == FALSE) {
      std::puts("0");
      return 0;
    }
  }
  std::puts(query ? "1" : "returned");
  return 0;
}
