// The server job on Linux: a keeper process (dorv-desktop-job) that starts
// the servers, is their child subreaper and ends everything below it when its
// socket to the shell ends. The shell's end is close-on-exec, so only this
// process holds it: the shell closing the job, or dying in any way, ends the
// job. A shell that dies without closing it has the keeper ask the server to
// stop first, once the shell has said how (stop_server_when_shell_ends).
// The job's wake is an eventfd that is written and never read: it stays
// readable, and every wait polls it beside the keeper's socket.
#include "platform/job.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/errno_text.h"
#include "platform/linux/job_protocol.h"
#include "platform/linux/spawn_support.h"
#include "platform/paths.h"

extern char** environ;

namespace dorv::platform {
namespace {

namespace protocol = job_protocol;

constexpr const char* keeper_file_name = "dorv-desktop-job";
constexpr const char* keeper_gone = "The server job has ended";

// Messages from the keeper are short: a pid, an exit code or an errno text.
constexpr std::size_t keeper_message_bytes = 4096;

Result<pid_t> start_keeper(const File& keeper_end) {
  auto folder = executable_folder();
  if (!folder) return error("Failed to create job");
  std::string path = (folder.value() / keeper_file_name).string();

  spawn_support::SpawnActions actions;
  actions.duplicate(static_cast<int>(keeper_end.native()), protocol::keeper_socket_descriptor);
  actions.open(STDIN_FILENO, "/dev/null", O_RDONLY);
  actions.open(STDOUT_FILENO, "/dev/null", O_WRONLY);
  actions.close_from(protocol::keeper_socket_descriptor + 1);
  spawn_support::SpawnAttributes attributes;
  // Its own process group: a terminal's Ctrl+C to the shell's group does not
  // reach the servers behind the shell's back.
  attributes.own_process_group();
  attributes.unblock_all_signals();
  if (actions.error() != 0 || attributes.error() != 0) return error("Failed to create job");

  std::vector<char*> arguments{path.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), arguments.data(), environ) != 0) {
    return error("Failed to create job");
  }
  return pid;
}

// The message with `descriptors` attached; the errno value on failure.
int send_with_descriptors(int socket, const std::string& bytes, std::span<const int> descriptors) {
  constexpr std::size_t most = protocol::spawn_descriptor_count;
  if (descriptors.empty() || descriptors.size() > most) return EINVAL;
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * most)> control{};
  iovec part{const_cast<char*>(bytes.data()), bytes.size()};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  header.msg_control = control.data();
  header.msg_controllen = CMSG_SPACE(sizeof(int) * descriptors.size());
  cmsghdr* rights = CMSG_FIRSTHDR(&header);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
  std::memcpy(CMSG_DATA(rights), descriptors.data(), sizeof(int) * descriptors.size());
  while (sendmsg(socket, &header, MSG_NOSIGNAL) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Waits for the wake, and for the socket when there is one (not -1), up to
// `limit` (nothing: no limit), and says which became readable. A poll that
// fails names the socket, whose receive then tells what became of it.
struct Readable {
  bool wake = false;
  bool socket = false;
};

Readable wait_readable(int wake, int socket, std::optional<std::chrono::milliseconds> limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
  for (;;) {
    std::array<pollfd, 2> watched{{{wake, POLLIN, 0}, {socket, POLLIN, 0}}};
    int timeout = -1;
    if (limit) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      timeout = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left, 0, INT_MAX));
    }
    const int ready = poll(watched.data(), socket >= 0 ? 2 : 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Readable{.socket = socket >= 0};
    return Readable{.wake = watched[0].revents != 0, .socket = socket >= 0 && watched[1].revents != 0};
  }
}

}  // namespace

struct JobWaker::Signal {
  File event;
};

// The counter is never read down, so it never nears the limit at which a
// write would block.
void JobWaker::wake() const {
  if (!signal_) return;
  const std::uint64_t one = 1;
  ssize_t written;
  do {
    written = write(static_cast<int>(signal_->event.native()), &one, sizeof one);
  } while (written < 0 && errno == EINTR);
}

struct ServerJob::State {
  FolderLock held;  // declared first: let go only once the keeper has exited
  File socket;  // the shell's end; invalid once the job is broken
  pid_t keeper = -1;
  std::set<std::int64_t> running;  // started, no exit event yet
  std::map<std::int64_t, ExitCode> unclaimed;  // exit events nobody waited for yet
  // Shared with the job's wakers, which may outlive it. Other threads reach
  // only this, which nothing changes, and the socket under armed_mutex.
  const std::shared_ptr<JobWaker::Signal> wake;

  State(File shell_end, pid_t keeper_pid, std::shared_ptr<JobWaker::Signal> wake_signal)
      : socket(std::move(shell_end)),
        keeper(keeper_pid),
        wake(std::move(wake_signal)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // The keeper has killed and reaped everything below it by the time it exits.
  ~State() {
    if (socket.valid()) send(protocol::encode_close());
    close_and_reap_keeper();
  }

  bool send(const std::string& bytes) {
    ssize_t sent;
    do {
      sent = ::send(static_cast<int>(socket.native()), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent >= 0;
  }

  // Nothing when the keeper is gone or says something that makes no sense:
  // the job is then broken for good.
  std::optional<protocol::KeeperMessage> receive() {
    if (!socket.valid()) return std::nullopt;
    std::array<char, keeper_message_bytes> buffer;
    ssize_t size;
    do {
      size = recv(static_cast<int>(socket.native()), buffer.data(), buffer.size(), MSG_TRUNC);
    } while (size < 0 && errno == EINTR);
    if (size <= 0 || static_cast<std::size_t>(size) > buffer.size()) return std::nullopt;
    return protocol::decode_keeper_message(
        std::span<const char>(buffer.data(), static_cast<std::size_t>(size)));
  }

  void note_exit(const protocol::KeeperMessage& message) {
    running.erase(message.pid);
    unclaimed[message.pid] = message.exit_code;
  }

  // The process's end, or its wake when `wakeable` and the job is woken first.
  Result<WaitEnd> wait_for(const JobProcess& process, bool wakeable) {
    for (;;) {
      const auto ended = unclaimed.find(process.id);
      const bool known = ended != unclaimed.end();
      if (!known && !running.contains(process.id)) {
        return error("The process is not running in the server job");
      }
      if (!known && !socket.valid()) return error(keeper_gone);
      if (wakeable) {
        // A look at once for an end already known, else a wait for either.
        const auto readable = wait_readable(
            static_cast<int>(wake->event.native()), known ? -1 : static_cast<int>(socket.native()),
            known ? std::optional<std::chrono::milliseconds>(0) : std::nullopt);
        if (readable.wake) return WaitEnd{.kind = WaitEnd::Kind::woken};
      }
      if (known) {
        const ExitCode code = ended->second;
        unclaimed.erase(ended);
        return WaitEnd{.kind = WaitEnd::Kind::exited, .exit_code = code};
      }
      auto message = receive();
      if (!message || message->kind != protocol::Kind::exited) {
        close_and_reap_keeper();
        return error(keeper_gone);
      }
      note_exit(*message);
    }
  }

  // Closing our end makes the keeper end every process in the job before it
  // exits, so no process is left outside it, whatever went wrong. A keeper
  // that was killed itself (by hand, or by the kernel short of memory) ended
  // nothing: its process group, which its servers and what they started
  // share, is killed here, while the keeper's unreaped pid still holds the
  // group's number so it cannot name anyone else's group.
  void close_and_reap_keeper() {
    disarm();
    socket.close();
    if (keeper <= 0) return;
    siginfo_t ended{};
    while (waitid(P_PID, static_cast<id_t>(keeper), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    kill(-keeper, SIGKILL);
    int status = 0;
    spawn_support::wait_for_child(keeper, status);
    keeper = -1;
  }

  // From now on note_server_stop_asked reaches this job's keeper.
  void arm();
  // Before the socket closes, so that no other thread sends on a descriptor
  // that may have been given to someone else meanwhile.
  void disarm();
};

namespace {

// The job whose keeper is to hear that the server was asked to stop. One
// packet sent on a SEQPACKET socket arrives whole, beside whatever the job's
// own thread sends or waits for meanwhile; the mutex keeps the socket open
// while another thread sends on it.
std::mutex armed_mutex;
ServerJob::State* armed_job = nullptr;  // guarded by armed_mutex

}  // namespace

void ServerJob::State::arm() {
  std::lock_guard lock(armed_mutex);
  armed_job = this;
}

void ServerJob::State::disarm() {
  std::lock_guard lock(armed_mutex);
  if (armed_job == this) armed_job = nullptr;
}

Result<ServerJob> ServerJob::create() {
  auto wake =
      std::make_shared<JobWaker::Signal>(JobWaker::Signal{File(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))});
  if (!wake->event.valid()) return error("Failed to create job");
  std::array<int, 2> pair;
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair.data()) != 0) {
    return error("Failed to create job");
  }
  File shell_end(pair[0]);
  File keeper_end(pair[1]);
  auto keeper = start_keeper(keeper_end);
  if (!keeper) return keeper.failure();
  keeper_end.close();

  auto state = std::make_unique<State>(std::move(shell_end), keeper.value(), std::move(wake));
  auto greeting = state->receive();
  if (!greeting) return error("Failed to create job");
  if (greeting->kind != protocol::Kind::ready) return error("Failed to set info for job");
  return ServerJob(std::move(state));
}

ServerJob::ServerJob(std::unique_ptr<State> state) : state_(std::move(state)) {}
ServerJob::ServerJob(ServerJob&&) noexcept = default;
ServerJob& ServerJob::operator=(ServerJob&&) noexcept = default;
ServerJob::~ServerJob() = default;

namespace {

Result<protocol::SpawnRequest, JobStartFailure> spawn_request(const Command& command) {
  if (command.standard_output == nullptr || !command.standard_output->valid() ||
      command.standard_error == nullptr || !command.standard_error->valid()) {
    return JobStartFailure{JobStartFailure::Kind::start, errno_text(EBADF)};
  }
  protocol::SpawnRequest request;
  request.program = command.program;
  request.arguments = command.arguments;
  if (command.working_folder) request.working_folder = command.working_folder->string();
  if (command.environment) request.environment = command.environment->entries();
  return request;
}

// The request with the two streams attached; the errno value on failure.
int send_spawn(int socket, const std::string& bytes, const Command& command) {
  const std::array<int, protocol::spawn_descriptor_count> streams{
      static_cast<int>(command.standard_output->native()),
      static_cast<int>(command.standard_error->native())};
  return send_with_descriptors(socket, bytes, streams);
}

}  // namespace

Result<JobProcess, JobStartFailure> ServerJob::start(const Command& command) {
  JobStartFailure gone{JobStartFailure::Kind::assign, keeper_gone};
  if (!state_ || !state_->socket.valid()) return gone;
  auto request = spawn_request(command);
  if (!request) return request.failure();
  std::string bytes = protocol::encode(request.value());
  if (bytes.size() > protocol::max_message_bytes) {
    return JobStartFailure{JobStartFailure::Kind::start, errno_text(E2BIG)};
  }

  int failure = send_spawn(static_cast<int>(state_->socket.native()), bytes, command);
  if (failure == EMSGSIZE) return JobStartFailure{JobStartFailure::Kind::start, errno_text(E2BIG)};
  if (failure == EBADF) return JobStartFailure{JobStartFailure::Kind::start, errno_text(EBADF)};
  if (failure != 0) {
    state_->close_and_reap_keeper();
    return gone;
  }
  for (;;) {
    auto message = state_->receive();
    if (!message || message->kind == protocol::Kind::ready || message->kind == protocol::Kind::setup_failed) {
      state_->close_and_reap_keeper();
      return gone;
    }
    if (message->kind == protocol::Kind::exited) {
      state_->note_exit(*message);
      continue;
    }
    if (message->pid == 0) return JobStartFailure{JobStartFailure::Kind::start, message->text};
    // A pid seen before belonged to a server that has been reaped since; its
    // unclaimed exit would otherwise be taken for this one's.
    state_->unclaimed.erase(message->pid);
    state_->running.insert(message->pid);
    return JobProcess{message->pid};
  }
}

Result<ExitCode> ServerJob::wait(const JobProcess& process) {
  if (!state_) return error(keeper_gone);
  auto ended = state_->wait_for(process, false);
  if (!ended) return ended.failure();
  return ended->exit_code;
}

Result<WaitEnd> ServerJob::wait_unless_woken(const JobProcess& process) {
  if (!state_) return error(keeper_gone);
  return state_->wait_for(process, true);
}

bool ServerJob::sleep_unless_woken(std::chrono::milliseconds pause) {
  if (!state_) {
    std::this_thread::sleep_for(pause);
    return false;
  }
  return wait_readable(static_cast<int>(state_->wake->event.native()), -1, pause).wake;
}

void ServerJob::wake() const { waker().wake(); }

JobWaker ServerJob::waker() const { return state_ ? JobWaker(state_->wake) : JobWaker(); }

void ServerJob::end_all_processes() {
  if (!state_ || !state_->socket.valid()) return;
  if (!state_->send(protocol::encode_end_all())) return state_->close_and_reap_keeper();
  for (;;) {
    auto message = state_->receive();
    if (message && message->kind == protocol::Kind::all_ended) return;
    if (!message || message->kind != protocol::Kind::exited) return state_->close_and_reap_keeper();
    state_->note_exit(*message);
  }
}

// The port and the request go over the pair, never on the keeper's command
// line or in its environment, where anyone may read them; the keeper keeps
// them to itself.
void ServerJob::stop_server_when_shell_ends(std::uint16_t port, std::string request) {
  if (!state_ || !state_->socket.valid()) return;
  const std::string bytes = protocol::encode(protocol::ServerStop{port, std::move(request)});
  if (!state_->send(bytes)) return state_->close_and_reap_keeper();
  state_->arm();
}

void note_server_stop_asked() {
  std::lock_guard lock(armed_mutex);
  if (armed_job != nullptr) armed_job->send(protocol::encode_stop_asked());
}

// The shell keeps its own copy too, which goes once the keeper has exited:
// the lock stays held while either lives, also when the keeper is gone.
void ServerJob::hold_until_ended(FolderLock lock) {
  if (!state_ || !lock.held()) return;
  const int descriptor = static_cast<int>(lock.file().native());
  if (state_->socket.valid() &&
      send_with_descriptors(static_cast<int>(state_->socket.native()), protocol::encode_hold(),
                            std::span<const int>(&descriptor, 1)) != 0) {
    state_->close_and_reap_keeper();
  }
  state_->held = std::move(lock);
}

void ServerJob::terminate(const JobProcess& process) {
  if (!state_ || !state_->socket.valid() || !state_->running.contains(process.id)) return;
  state_->send(protocol::encode_kill(process.id));
}

}  // namespace dorv::platform
