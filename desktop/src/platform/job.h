// The server job: a containment that ends every process started in it, and
// everything those start, when the job is closed or the shell's process ends
// for any reason.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/result.h"
#include "platform/folder_lock.h"
#include "platform/process.h"

namespace dorv::platform {

struct JobProcess {
  std::int64_t id = 0;  // the process id
};

struct JobStartFailure {
  enum class Kind { start, assign } kind;  // could not start / could not place in the job
  std::string description;
};

// How a wait_unless_woken ended: the process exited, with its code, or the
// job was woken first and the process runs on.
struct WaitEnd {
  enum class Kind { exited, woken };
  Kind kind = Kind::exited;
  ExitCode exit_code = 0;  // the process's, when it exited

  bool operator==(const WaitEnd&) const = default;
};

// Wakes its job for good, from any thread: every wait_unless_woken and
// sleep_unless_woken from then on returns woken at once, the one in progress
// on another thread too. It touches nothing of the job but a kernel object
// made for it alone, so it needs no lock, never blocks and stays safe to use
// after the job has closed, when it wakes nobody. An empty one does nothing.
class JobWaker {
 public:
  JobWaker() = default;
  void wake() const;

  struct Signal;

 private:
  friend class ServerJob;
  explicit JobWaker(std::shared_ptr<Signal> signal) : signal_(std::move(signal)) {}
  std::shared_ptr<Signal> signal_;
};

// One thread uses a job; only wake, waker and note_server_stop_asked may
// come from others.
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

  // Blocks until the process ends, whether or not the job was woken. Error
  // text: the platform's description.
  Result<ExitCode> wait(const JobProcess& process);

  // Blocks until the process ends or the job is woken. A wake wins over an
  // end that is there at the same time: that end is kept for a later wait.
  Result<WaitEnd> wait_unless_woken(const JobProcess& process);

  // Sleeps for `pause`, or less when the job is woken: true then.
  bool sleep_unless_woken(std::chrono::milliseconds pause);

  // Wakes the job (JobWaker); from any thread while the job lives.
  void wake() const;

  // A waker for this job, for whoever may outlive it (an empty one for a
  // job moved from).
  JobWaker waker() const;

  // Ends every process still in the job and waits until none is left; the
  // job stays usable.
  void end_all_processes();

  // Ends the process at once without waiting (exit code 1 on Windows, killed
  // on Linux); a process that has already ended counts as ended, and failures
  // are ignored.
  void terminate(const JobProcess& process);

  // From now on, when the shell's process ends while a server still runs and
  // the job was neither closed nor told that the server was asked to stop
  // (note_server_stop_asked): a lost display, a crash, a kill, the job first
  // sends `request` to `port` on the loopback and gives the server the close
  // flow's wait (about 3 s) to end, then ends everything. On Windows the
  // session's end reaches the shell as messages, and the job keeps its
  // promise alone: there this does nothing.
  void stop_server_when_shell_ends(std::uint16_t port, std::string request);

  // The job holds the lock until everything in it has ended, also when that
  // is after the shell's own end (Linux: the keeper holds it until it
  // exits; Windows: the shell's process, whose end ends the job).
  void hold_until_ended(FolderLock lock);

  struct State;

 private:
  explicit ServerJob(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The program has asked the server to stop itself: should the program end
// before the server does, the job ends everything at once, without asking
// the server again. Safe from any thread, with or without a job.
void note_server_stop_asked();

}  // namespace dorv::platform
