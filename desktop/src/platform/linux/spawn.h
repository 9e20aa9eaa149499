// Starting a child process the way every start of the shell needs it:
// found through PATH alone, no shell between it and its arguments, standard
// input on the null device, standard output and error on the files the
// command names (the null device otherwise), nothing else of the shell's
// open, the signals the shell ignores or blocks back to their defaults.
#pragma once

#include <sys/types.h>

#include "common/result.h"
#include "platform/process.h"

namespace dorv::platform {

enum class ProcessGroup {
  shell,  // the shell's own: a Ctrl+C in the shell's terminal reaches it too
  own,  // one of its own, for a program that is the person's and may outlive the shell
};

// The caller reaps it. Error text: the system's description of why it could
// not be started.
Result<pid_t> start_process(const Command& command, ProcessGroup group);

}  // namespace dorv::platform
