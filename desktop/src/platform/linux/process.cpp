#include "platform/process.h"

#include <poll.h>

#include <cerrno>
#include <utility>

#include "platform/linux/errno_text.h"
#include "platform/linux/spawn.h"
#include "platform/linux/spawn_support.h"

namespace dorv::platform {
namespace {

Result<ExitCode> reap(pid_t pid) {
  int status = 0;
  const int failure = spawn_support::wait_for_child(pid, status);
  if (failure != 0) return error(errno_text(failure));
  return spawn_support::exit_code_of(status);
}

// A pipe's read end and everything read from it so far.
struct Capture {
  File file;
  std::string bytes;
};

// Reads what one ready pipe holds; its end closes it.
Status read_ready(Capture& capture) {
  char block[65536];
  auto count = read_some(capture.file, block);
  if (!count) return count.failure();
  if (count.value() == 0) {
    capture.file.close();
  } else {
    capture.bytes.append(block, count.value());
  }
  return Ok{};
}

// Reads both pipes to their end as data arrives on either: a process that
// fills one pipe while we wait on the other would otherwise never finish.
Status drain(Capture& output, Capture& errors) {
  Capture* captures[] = {&output, &errors};
  while (output.file.valid() || errors.file.valid()) {
    pollfd watched[2];
    for (int i = 0; i < 2; ++i) {
      // poll skips a negative descriptor: a pipe already read to its end.
      watched[i] = pollfd{static_cast<int>(captures[i]->file.native()), POLLIN, 0};
    }
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return error(errno_text(errno));
    }
    for (int i = 0; i < 2; ++i) {
      if (watched[i].fd < 0 || watched[i].revents == 0) continue;
      if (auto step = read_ready(*captures[i]); !step) return step.failure();
    }
  }
  return Ok{};
}

}  // namespace

// The search for a bare name follows PATH alone here: the current folder
// takes part only where PATH names it, as the person chose.
void keep_current_folder_out_of_program_search() {}

Result<ExitCode> run_and_wait(const Command& command) {
  auto pid = start_process(command, ProcessGroup::shell);
  if (!pid) return pid.failure();
  return reap(pid.value());
}

Result<CapturedRun> run_and_capture(const Command& command) {
  auto output_pipe = make_pipe();
  if (!output_pipe) return output_pipe.failure();
  auto error_pipe = make_pipe();
  if (!error_pipe) return error_pipe.failure();

  Command captured = command;
  captured.standard_output = &output_pipe->write;
  captured.standard_error = &error_pipe->write;
  auto pid = start_process(captured, ProcessGroup::shell);
  // Only the child may hold the write ends, or the pipes never reach their end.
  output_pipe->write.close();
  error_pipe->write.close();
  if (!pid) return pid.failure();

  Capture output{std::move(output_pipe->read), {}};
  Capture errors{std::move(error_pipe->read), {}};
  auto drained = drain(output, errors);
  // After a failed read the child meets closed pipes instead of blocking on full ones.
  output.file.close();
  errors.file.close();
  auto code = reap(pid.value());
  if (!drained) return drained.failure();
  if (!code) return code.failure();
  return CapturedRun{code.value(), std::move(output.bytes), std::move(errors.bytes)};
}

}  // namespace dorv::platform
