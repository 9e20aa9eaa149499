// The server job on Windows: one anonymous Job Object that kills every
// process in it when its last handle closes, which happens when the shell
// closes the job or its process ends in any way. Servers are created
// suspended, placed in the job and only then resumed, so that nothing they
// start can begin outside it. The job's wake is a manual-reset event: once
// set it stays set, and every wait takes it beside the server's handle.
#include "platform/job.h"

#include <algorithm>
#include <array>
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

DWORD milliseconds_of(std::chrono::milliseconds span) {
  return static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(span.count(), 0, INFINITE - 1));
}

}  // namespace

struct JobWaker::Signal {
  win32::Handle event;
};

void JobWaker::wake() const {
  if (signal_) SetEvent(signal_->event.get());
}

struct ServerJob::State {
  FolderLock held;  // declared first: let go only after the job's handle has closed
  win32::Handle job;
  std::map<std::int64_t, win32::Handle> servers;  // started and not yet waited for
  // Shared with the job's wakers, which may outlive it; other threads reach
  // only this, which nothing changes.
  std::shared_ptr<JobWaker::Signal> wake;

  // The process's end, or its wake when `wakeable` and the job is woken first.
  Result<WaitEnd> wait_for(const JobProcess& process, bool wakeable) {
    const auto found = servers.find(process.id);
    if (found == servers.end()) return error("The process is not running in the server job");
    // Of two handles set at once the first counts: the wake.
    const std::array<HANDLE, 2> handles{wake->event.get(), found->second.get()};
    const DWORD count = wakeable ? 2 : 1;
    const DWORD waited = WaitForMultipleObjects(count, handles.data() + (2 - count), FALSE, INFINITE);
    if (wakeable && waited == WAIT_OBJECT_0) return WaitEnd{.kind = WaitEnd::Kind::woken};
    if (waited != WAIT_OBJECT_0 + count - 1) return error(win32::last_error_text());
    const win32::Handle server = std::move(found->second);
    servers.erase(found);
    auto code = win32::exit_code_of(server.get());
    if (!code) return code.failure();
    return WaitEnd{.kind = WaitEnd::Kind::exited, .exit_code = code.value()};
  }
};

Result<ServerJob> ServerJob::create() {
  auto wake = std::make_shared<JobWaker::Signal>();
  wake->event = win32::Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!wake->event.valid()) return error("Failed to create job");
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
  state->wake = std::move(wake);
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
  auto ended = state_->wait_for(process, false);
  if (!ended) return ended.failure();
  return ended->exit_code;
}

Result<WaitEnd> ServerJob::wait_unless_woken(const JobProcess& process) {
  if (!state_) return error("The process is not running in the server job");
  return state_->wait_for(process, true);
}

bool ServerJob::sleep_unless_woken(std::chrono::milliseconds pause) {
  if (!state_) {
    Sleep(milliseconds_of(pause));
    return false;
  }
  return WaitForSingleObject(state_->wake->event.get(), milliseconds_of(pause)) == WAIT_OBJECT_0;
}

void ServerJob::wake() const { waker().wake(); }

JobWaker ServerJob::waker() const { return state_ ? JobWaker(state_->wake) : JobWaker(); }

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
// NOLINTNEXTLINE(performance-unnecessary-value-param): the Linux edition moves the request into its message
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
