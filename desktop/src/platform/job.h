// The server job: a containment that ends every process started in it, and
// everything those start, when the job is closed or the shell's process ends
// for any reason.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"
#include "platform/process.h"

namespace dorv::platform {

struct JobProcess {
  std::int64_t id = 0;  // the process id
};

struct JobStartFailure {
  enum class Kind { start, assign } kind;  // could not start / could not place in the job
  std::string description;
};

class ServerJob {
 public:
  // Error text: one of "Failed to create job", "Failed to get info for job",
  // "Failed to set info for job".
  static Result<ServerJob> create();

  ServerJob(ServerJob&&) noexcept;
  ServerJob& operator=(ServerJob&&) noexcept;
  ~ServerJob();  // closing the job ends everything still running in it

  // Starts a process inside the job; stdin is the null device, stdout and
  // stderr are the command's files (both required). No process ever runs
  // outside the job: one that cannot be placed in it is ended first.
  Result<JobProcess, JobStartFailure> start(const Command& command);

  // Blocks until the process ends. Error text: the platform's description.
  Result<ExitCode> wait(const JobProcess& process);

  // Ends every process still in the job and waits until none is left; the
  // job stays usable.
  void end_all_processes();

  // Ends the process at once without waiting (exit code 1 on Windows, killed
  // on Linux); a process that has already ended counts as ended, and failures
  // are ignored.
  void terminate(const JobProcess& process);

  struct State;

 private:
  explicit ServerJob(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace dorv::platform
