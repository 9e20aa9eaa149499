#include "platform/process.h"

#include <thread>

#include "platform/windows/spawn.h"

namespace dorv::platform {
namespace {

Result<ExitCode> wait_for(const win32::StartedProcess& started) {
  if (WaitForSingleObject(started.process.get(), INFINITE) != WAIT_OBJECT_0) {
    return error(win32::last_error_text());
  }
  return win32::exit_code_of(started.process.get());
}

// Everything read from a pipe until its writers are gone.
std::string read_to_end(File& file) {
  std::string bytes;
  char block[65536];
  for (;;) {
    auto count = read_some(file, block);
    if (!count || count.value() == 0) return bytes;
    bytes.append(block, count.value());
  }
}

}  // namespace

// Process creation and cmd both look in the current folder first, unless
// this variable is set (to anything); children inherit it with the rest of
// the environment.
void keep_current_folder_out_of_program_search() {
  SetEnvironmentVariableW(L"NoDefaultCurrentDirectoryInExePath", L"1");
}

Result<ExitCode> run_and_wait(const Command& command) {
  auto started = win32::start_process(command, 0);
  if (!started) return started.failure();
  return wait_for(started.value());
}

Result<CapturedRun> run_and_capture(const Command& command) {
  auto output_pipe = make_pipe();
  if (!output_pipe) return output_pipe.failure();
  auto error_pipe = make_pipe();
  if (!error_pipe) return error_pipe.failure();

  Command captured = command;
  captured.standard_output = &output_pipe->write;
  captured.standard_error = &error_pipe->write;
  auto started = win32::start_process(captured, 0);
  // Only the child may hold the write ends, or the pipes never reach their end.
  output_pipe->write.close();
  error_pipe->write.close();
  if (!started) return started.failure();

  // Anonymous pipes cannot be waited on together: one thread per pipe, so a
  // child that fills one while we read the other never stalls.
  std::string errors;
  std::thread error_reader([&] { errors = read_to_end(error_pipe->read); });
  std::string output = read_to_end(output_pipe->read);
  error_reader.join();
  auto code = wait_for(started.value());
  if (!code) return code.failure();
  return CapturedRun{code.value(), std::move(output), std::move(errors)};
}

}  // namespace dorv::platform
