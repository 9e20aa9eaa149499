// dorv-desktop-job: the keeper of one server job. The shell starts it with
// its end of a SEQPACKET pair as descriptor 3. The keeper becomes a child
// subreaper, so every process below it, even one that left its session and
// double-forked, comes back to it as an orphan instead of escaping to init.
// When the shell closes the job, asks it to, or dies in any way (its end of
// the pair then reads as ended), the keeper kills everything below it,
// reaps it all and exits.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/linux/errno_text.h"
#include "platform/linux/job_protocol.h"
#include "platform/linux/spawn_support.h"

extern char** environ;

namespace {

namespace protocol = dorv::job_protocol;
using dorv::platform::errno_text;

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  Descriptor(Descriptor&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      descriptor_ = other.descriptor_;
      other.descriptor_ = -1;
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }

 private:
  void reset() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
  }
  int descriptor_ = -1;
};

struct Keeper {
  Descriptor shell;  // the keeper's end of the pair
  Descriptor signals;  // SIGCHLD and SIGTERM, read as data
  std::unordered_set<pid_t> servers;  // started for the shell, not yet reaped
  bool told_to_end = false;  // SIGTERM came
};

// ---- talking to the shell ---------------------------------------------------

// A shell that is gone just stops listening; the end of its socket then
// closes the job, so a failed send needs no handling of its own.
void send_to_shell(const Keeper& keeper, const protocol::KeeperMessage& message) {
  std::string bytes = protocol::encode(message);
  while (send(keeper.shell.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

struct Received {
  enum class Outcome { message, ended, broken } outcome = Outcome::ended;
  std::size_t size = 0;
  std::vector<Descriptor> descriptors;
};

std::vector<Descriptor> received_descriptors(msghdr& header) {
  std::vector<Descriptor> descriptors;
  for (cmsghdr* control = CMSG_FIRSTHDR(&header); control != nullptr;
       control = CMSG_NXTHDR(&header, control)) {
    if (control->cmsg_level != SOL_SOCKET || control->cmsg_type != SCM_RIGHTS) continue;
    std::size_t count = (control->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int descriptor;
      std::memcpy(&descriptor, CMSG_DATA(control) + i * sizeof(int), sizeof(int));
      descriptors.emplace_back(descriptor);
    }
  }
  return descriptors;
}

// One packet into `buffer`; received descriptors arrive close-on-exec and
// owned, so whatever happens to the message they are never leaked.
Received receive_from_shell(const Keeper& keeper, std::vector<char>& buffer) {
  iovec part{buffer.data(), buffer.size()};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * protocol::spawn_descriptor_count)> control;
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  header.msg_control = control.data();
  header.msg_controllen = control.size();
  ssize_t size;
  do {
    size = recvmsg(keeper.shell.get(), &header, MSG_CMSG_CLOEXEC);
  } while (size < 0 && errno == EINTR);
  if (size <= 0) return {};
  Received received{Received::Outcome::message, static_cast<std::size_t>(size), received_descriptors(header)};
  if ((header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) received.outcome = Received::Outcome::broken;
  return received;
}

// ---- reaping ------------------------------------------------------------------

// Empties the signal descriptor; a SIGTERM among the signals is remembered.
void drain_signals(Keeper& keeper) {
  signalfd_siginfo info;
  while (read(keeper.signals.get(), &info, sizeof info) == sizeof info) {
    if (info.ssi_signo == SIGTERM) keeper.told_to_end = true;
  }
}

struct Reaped {
  bool any = false;  // at least one child was reaped
  bool children_left = true;  // false once no child is left at all
};

// Reaps every child that has ended, servers and orphans alike, without
// waiting; with `report`, tells the shell about its servers.
Reaped reap_ended(Keeper& keeper, bool report) {
  Reaped reaped;
  for (;;) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid < 0 && errno == EINTR) continue;
    if (pid < 0) reaped.children_left = false;  // ECHILD
    if (pid <= 0) return reaped;
    reaped.any = true;
    if (keeper.servers.erase(pid) != 0 && report) {
      send_to_shell(keeper, protocol::keeper_message(protocol::Kind::exited, pid,
                                                     dorv::spawn_support::exit_code_of(status)));
    }
  }
}

// Pids listed in /proc/self/task/<tid>/children for every thread; nothing when
// the kernel does not offer those files.
std::optional<std::vector<pid_t>> children_from_task_lists() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return std::nullopt;
  std::optional<std::vector<pid_t>> children;
  while (dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream list(std::string("/proc/self/task/") + task->d_name + "/children");
    if (!list) continue;
    if (!children) children.emplace();
    for (pid_t pid; list >> pid;) children->push_back(pid);
  }
  closedir(tasks);
  return children;
}

// The parent pid in a /proc/<pid>/stat line, which follows the state that
// follows the last ')' (the command name may hold anything, ')' included).
std::optional<pid_t> parent_in_stat(const std::string& stat) {
  auto end_of_name = stat.rfind(')');
  if (end_of_name == std::string::npos) return std::nullopt;
  char state;
  int parent;
  if (std::sscanf(stat.c_str() + end_of_name + 1, " %c %d", &state, &parent) != 2) return std::nullopt;
  return parent;
}

// Nothing when /proc cannot be read at all.
std::optional<std::vector<pid_t>> children_from_process_scan() {
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return std::nullopt;
  std::vector<pid_t> children;
  pid_t self = getpid();
  while (dirent* process = readdir(processes)) {
    char* end;
    long pid = std::strtol(process->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    std::ifstream file(std::string("/proc/") + process->d_name + "/stat");
    std::string stat;
    std::getline(file, stat);
    if (parent_in_stat(stat) == self) children.push_back(static_cast<pid_t>(pid));
  }
  closedir(processes);
  return children;
}

std::optional<std::vector<pid_t>> list_children() {
  if (auto children = children_from_task_lists()) return children;
  return children_from_process_scan();
}

// How long the keeper waits for killed processes to be gone. A process in an
// uninterruptible wait (a hung disk or network file system) dies only when
// that wait ends; the job must not stop serving until then. Whatever is
// still there after this is reaped whenever it ends.
constexpr int leftovers_limit_ms = 5000;

// Sleeps until a child changes state or `deadline` passes; false at the
// deadline. SIGCHLD stays blocked and pending in the signal descriptor, so
// one that came before this call still wakes it.
bool wait_for_a_child(Keeper& keeper, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd signals{keeper.signals.get(), POLLIN, 0};
    const int ready = poll(&signals, 1, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    drain_signals(keeper);
    return true;
  }
}

// Kills every child until none is left or the limit has passed; with
// `report`, tells the shell about each of its servers that ends and, at the
// end, that nothing is left. A killed child's own children come back to this
// subreaper before the killed one can be reaped, so listing again after each
// reap finds them; a listing that races with a reparenting is caught by the
// next round. Without /proc only the servers are known: they are killed and
// the keeper waits for whatever else is left to end.
void end_everything(Keeper& keeper, bool report) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(leftovers_limit_ms);
  for (;;) {
    auto children = list_children();
    std::vector<pid_t> targets =
        children ? *children : std::vector<pid_t>(keeper.servers.begin(), keeper.servers.end());
    for (pid_t target : targets) kill(target, SIGKILL);
    const Reaped reaped = reap_ended(keeper, report);
    if (!reaped.children_left) break;
    if (reaped.any) continue;
    if (!wait_for_a_child(keeper, deadline)) break;
  }
  if (report) send_to_shell(keeper, protocol::keeper_message(protocol::Kind::all_ended));
}

// ---- requests -------------------------------------------------------------------

std::string start_server(const protocol::SpawnRequest& request, const std::vector<Descriptor>& streams,
                         pid_t& pid) {
  Descriptor null_device(open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!null_device.valid()) return errno_text(errno);

  dorv::spawn_support::SpawnActions actions;
  actions.duplicate(null_device.get(), STDIN_FILENO);
  actions.duplicate(streams[0].get(), STDOUT_FILENO);
  actions.duplicate(streams[1].get(), STDERR_FILENO);
  if (!request.working_folder.empty()) actions.change_folder(request.working_folder.c_str());
  actions.close_from(STDERR_FILENO + 1);
  if (actions.error() != 0) return errno_text(actions.error());

  dorv::spawn_support::SpawnAttributes attributes;
  attributes.unblock_all_signals();
  attributes.default_signals({SIGINT, SIGHUP, SIGPIPE});
  if (attributes.error() != 0) return errno_text(attributes.error());

  auto arguments = dorv::spawn_support::c_strings(&request.program, request.arguments);
  std::vector<char*> entries;
  if (request.environment) entries = dorv::spawn_support::c_strings(nullptr, *request.environment);
  char** environment = request.environment ? entries.data() : environ;

  int failure = posix_spawnp(&pid, request.program.c_str(), actions.get(), attributes.get(), arguments.data(),
                             environment);
  return failure == 0 ? std::string() : errno_text(failure);
}

// False when the request makes no sense: the shell is then not one this
// keeper can serve, and the job ends.
bool handle_spawn(Keeper& keeper, dorv::MessageReader& reader, const std::vector<Descriptor>& streams) {
  auto request = protocol::decode_spawn(reader);
  if (!request || streams.size() != protocol::spawn_descriptor_count) return false;
  pid_t pid = 0;
  std::string failure = start_server(*request, streams, pid);
  if (failure.empty()) keeper.servers.insert(pid);
  send_to_shell(keeper,
                protocol::keeper_message(protocol::Kind::spawned, failure.empty() ? pid : 0, 0, failure));
  return true;
}

// Only a server not yet reaped is hit: its pid cannot have been handed to
// another process yet.
bool handle_kill(const Keeper& keeper, dorv::MessageReader& reader) {
  auto pid = reader.number64();
  if (!pid || !reader.at_end()) return false;
  if (keeper.servers.contains(static_cast<pid_t>(*pid))) kill(static_cast<pid_t>(*pid), SIGKILL);
  return true;
}

enum class Next { serve, close };

Next handle_message(Keeper& keeper, const std::vector<char>& buffer, const Received& received) {
  if (received.outcome != Received::Outcome::message) return Next::close;
  dorv::MessageReader reader(std::span<const char>(buffer.data(), received.size));
  auto kind = protocol::read_kind(reader);
  if (kind == protocol::Kind::spawn) {
    return handle_spawn(keeper, reader, received.descriptors) ? Next::serve : Next::close;
  }
  if (kind == protocol::Kind::kill) return handle_kill(keeper, reader) ? Next::serve : Next::close;
  if (kind == protocol::Kind::end_all && reader.at_end()) {
    end_everything(keeper, true);
    return Next::serve;
  }
  return Next::close;  // a close request, or nothing this keeper understands
}

void serve(Keeper& keeper) {
  std::vector<char> buffer(protocol::max_message_bytes);
  for (;;) {
    std::array<pollfd, 2> watched{{{keeper.shell.get(), POLLIN, 0}, {keeper.signals.get(), POLLIN, 0}}};
    if (poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) {
      drain_signals(keeper);
      if (keeper.told_to_end) return;
      reap_ended(keeper, true);
    }
    if (watched[0].revents != 0) {
      Received received = receive_from_shell(keeper, buffer);
      if (handle_message(keeper, buffer, received) == Next::close || keeper.told_to_end) return;
    }
  }
}

// ---- setup ------------------------------------------------------------------------

// Interrupts and hang-ups meant for a terminal must not cut the cleanup short;
// SIGCHLD and SIGTERM are read from a descriptor instead of interrupting.
Descriptor take_over_signals() {
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGHUP, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t handled;
  sigemptyset(&handled);
  sigaddset(&handled, SIGCHLD);
  sigaddset(&handled, SIGTERM);
  sigprocmask(SIG_BLOCK, &handled, nullptr);
  return Descriptor(signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK));
}

}  // namespace

int main() {
  Keeper keeper;
  keeper.shell = Descriptor(protocol::keeper_socket_descriptor);
  // Inherited without close-on-exec for this one exec; no server may have it.
  if (fcntl(keeper.shell.get(), F_SETFD, FD_CLOEXEC) < 0) return 1;
  keeper.signals = take_over_signals();
  if (!keeper.signals.valid()) {
    send_to_shell(keeper, protocol::keeper_message(protocol::Kind::setup_failed, 0, 0, errno_text(errno)));
    return 1;
  }
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    send_to_shell(keeper, protocol::keeper_message(protocol::Kind::setup_failed, 0, 0, errno_text(errno)));
    return 1;
  }
  send_to_shell(keeper, protocol::keeper_message(protocol::Kind::ready));
  serve(keeper);
  end_everything(keeper, false);
  return 0;
}
