// Short-lived helper processes (tool checks, the migration script): started,
// waited for and reaped by the caller's thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/environment.h"
#include "platform/file.h"

namespace dorv::platform {

struct Command {
  std::string program;  // a path, or a bare name searched the platform's way
  std::vector<std::string> arguments;  // not counting the program itself
  std::optional<std::filesystem::path> working_folder;  // the shell's own when empty
  std::optional<Environment> environment;  // the shell's own when empty
  // Standard streams; the null device for each one left invalid.
  const File* standard_output = nullptr;
  const File* standard_error = nullptr;
};

// How a process ended: its exit code, or 128+N for a process ended by
// signal N.
using ExitCode = int;

// Starts the process without a console window, waits for it and reaps it.
// Error text: the platform's description of why it could not be started or
// waited for.
Result<ExitCode> run_and_wait(const Command& command);

struct CapturedRun {
  ExitCode exit_code = 0;
  std::string standard_output;
  std::string standard_error;
};

// Keeps the current folder out of the search for a program named without a
// folder, in this process and in every child it starts afterwards (a
// command interpreter among them): a folder the program was started from,
// Downloads say, may hold a planted program of a searched-for name. Called
// before the first child is started.
void keep_current_folder_out_of_program_search();

// Like run_and_wait, with standard output and standard error captured whole
// (both read to their end, however much the process writes to either);
// `command`'s own stream fields are ignored.
Result<CapturedRun> run_and_capture(const Command& command);

}  // namespace dorv::platform
