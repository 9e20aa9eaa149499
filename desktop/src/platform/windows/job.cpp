// The server job on Windows: one anonymous Job Object that kills every
// process in it when its last handle closes, which happens when the shell
// closes the job or its process ends in any way. Servers are created
// suspended, placed in the job and only then resumed, so that nothing they
// start can begin outside it.
#include "platform/job.h"

#include <map>
#include <vector>

#include "platform/windows/server_job_cell.h"
#include "platform/windows/spawn.h"

namespace dorv::platform {
namespace {

// How long ending the job's processes may take before the caller goes on.
constexpr DWORD end_all_limit_ms = 5000;

// The processes in the job, opened so that their end can be waited for.
std::vector<win32::Handle> open_job_processes(HANDLE job) {
  std::vector<char> storage(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + 1024 * sizeof(ULONG_PTR));
  auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(storage.data());
  std::vector<win32::Handle> processes;
  if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, list, static_cast<DWORD>(storage.size()),
                                 nullptr)) {
    return processes;
  }
  for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(list->ProcessIdList[i]));
    if (process != nullptr) processes.emplace_back(process);
  }
  return processes;
}

}  // namespace

struct ServerJob::State {
  FolderLock held;  // declared first: let go only after the job's handle has closed
  win32::Handle job;
  std::map<std::int64_t, win32::Handle> servers;  // started and not yet waited for
};

Result<ServerJob> ServerJob::create() {
  win32::Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return error("Failed to create job");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  if (!QueryInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits,
                                 nullptr)) {
    return error("Failed to get info for job");
  }
  limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return error("Failed to set info for job");
  }
  auto state = std::make_unique<State>();
  state->job = std::move(job);
  set_server_job_cell(state->job.get());
  return ServerJob(std::move(state));
}

ServerJob::ServerJob(std::unique_ptr<State> state) : state_(std::move(state)) {}
ServerJob::ServerJob(ServerJob&&) noexcept = default;
ServerJob& ServerJob::operator=(ServerJob&&) noexcept = default;
ServerJob::~ServerJob() {
  if (state_ && server_job_cell() == state_->job.get()) set_server_job_cell(nullptr);
}

Result<JobProcess, JobStartFailure> ServerJob::start(const Command& command) {
  if (!state_) return JobStartFailure{JobStartFailure::Kind::assign, "Failed to assign job"};
  // A server without its streams would lose its readiness line to the null
  // device that a short-lived helper gets instead.
  if (command.standard_output == nullptr || !command.standard_output->valid() ||
      command.standard_error == nullptr || !command.standard_error->valid()) {
    return JobStartFailure{JobStartFailure::Kind::start, win32::error_text(ERROR_INVALID_HANDLE)};
  }
  auto started = win32::start_process(command, CREATE_SUSPENDED);
  if (!started) return JobStartFailure{JobStartFailure::Kind::start, error_text(started)};
  // It has not run a single instruction yet: ending it leaves nothing behind.
  if (!AssignProcessToJobObject(state_->job.get(), started->process.get())) {
    TerminateProcess(started->process.get(), 1);
    return JobStartFailure{JobStartFailure::Kind::assign, "Failed to assign job"};
  }
  if (ResumeThread(started->thread.get()) == static_cast<DWORD>(-1)) {
    const std::string failure = win32::last_error_text();
    TerminateProcess(started->process.get(), 1);
    return JobStartFailure{JobStartFailure::Kind::start, failure};
  }
  const std::int64_t id = started->id;
  state_->servers[id] = std::move(started->process);
  return JobProcess{id};
}

Result<ExitCode> ServerJob::wait(const JobProcess& process) {
  if (!state_) return error("The process is not running in the server job");
  const auto found = state_->servers.find(process.id);
  if (found == state_->servers.end()) return error("The process is not running in the server job");
  const win32::Handle server = std::move(found->second);
  state_->servers.erase(found);
  if (WaitForSingleObject(server.get(), INFINITE) != WAIT_OBJECT_0) return error(win32::last_error_text());
  return win32::exit_code_of(server.get());
}

// Whatever an ended server left running goes too, and is gone when this
// returns, so that nothing of it holds the port or the data folder while the
// next server starts.
void ServerJob::end_all_processes() {
  if (!state_) return;
  std::vector<win32::Handle> running = open_job_processes(state_->job.get());
  TerminateJobObject(state_->job.get(), 1);
  const ULONGLONG deadline = GetTickCount64() + end_all_limit_ms;
  for (const auto& process : running) {
    const ULONGLONG now = GetTickCount64();
    WaitForSingleObject(process.get(), now < deadline ? static_cast<DWORD>(deadline - now) : 0);
  }
}

// The session's end reaches the shell as window messages; a job closed by
// a process that ends kills at once, as it promises.
void ServerJob::stop_server_when_shell_ends(std::uint16_t, std::string) {}

void note_server_stop_asked() {}

void ServerJob::hold_until_ended(FolderLock lock) {
  if (state_) state_->held = std::move(lock);
}

void ServerJob::terminate(const JobProcess& process) {
  if (!state_) return;
  if (const auto found = state_->servers.find(process.id); found != state_->servers.end()) {
    TerminateProcess(found->second.get(), 1);
  }
}

}  // namespace dorv::platform
