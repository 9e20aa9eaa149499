// Starting a child process the way every start of the shell needs it: no
// console window, standard input on the null device, standard output and
// error on the handles the command names (the null device otherwise), and
// nothing else inherited.
#pragma once

#include "common/result.h"
#include "platform/process.h"
#include "platform/windows/win32.h"

namespace dorv::platform::win32 {

struct StartedProcess {
  Handle process;
  Handle thread;  // its first thread
  DWORD id = 0;
};

// `extra_flags` are added to the creation flags (CREATE_SUSPENDED, say).
Result<StartedProcess> start_process(const Command& command, DWORD extra_flags);

// The command line CreateProcessW takes: the program, then each argument
// quoted so that the C runtime's parser gives it back unchanged.
std::wstring command_line(const Command& command);

// The UTF-16 environment block of `entries`, sorted by name without regard
// to case, as Windows expects.
std::wstring environment_block(const std::vector<std::string>& entries);

// The 32-bit exit code of an ended process.
Result<ExitCode> exit_code_of(HANDLE process);

}  // namespace dorv::platform::win32
