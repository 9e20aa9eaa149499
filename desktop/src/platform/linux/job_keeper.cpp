// dorv-desktop-job: the keeper of one server job. The shell starts it with
// its end of a SEQPACKET pair as descriptor 3. The keeper becomes a child
// subreaper, so every process below it, even one that left its session and
// double-forked, comes back to it as an orphan instead of escaping to init.
// When the shell closes the job, asks it to, or dies in any way (its end of
// the pair then reads as ended), the keeper kills everything below it,
// reaps it all and exits. A shell that dies without closing the job (the
// display lost, a crash, a kill, the session's end) left a server that
// holds what it has in memory: when the shell said how to ask it to stop,
// and had not asked it itself, the keeper asks it first and gives it the
// close flow's wait to end.
//
// The session's end signals every process of it at once: the keeper ignores
// SIGTERM, SIGHUP and SIGINT, and the shell's end tells it when to act.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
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
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/linux/errno_text.h"
#include "platform/linux/job_protocol.h"
#include "platform/linux/own_server.h"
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
  Descriptor signals;  // SIGCHLD, read as data
  std::unordered_set<pid_t> servers;  // started for the shell, not yet reaped
  std::optional<protocol::ServerStop> stop;  // how to ask the server to stop, once the shell said
  bool stop_asked = false;  // the shell asked the server itself
  std::vector<Descriptor> held;  // handed over to be kept until the keeper exits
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

// Empties the signal descriptor.
void drain_signals(const Keeper& keeper) {
  signalfd_siginfo info;
  while (read(keeper.signals.get(), &info, sizeof info) == sizeof info) {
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
  attributes.default_signals({SIGINT, SIGHUP, SIGTERM, SIGPIPE});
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

bool handle_stop(Keeper& keeper, dorv::MessageReader& reader) {
  auto stop = protocol::decode_stop(reader);
  if (!stop) return false;
  keeper.stop = std::move(*stop);
  return true;
}

bool handle_hold(Keeper& keeper, const dorv::MessageReader& reader, std::vector<Descriptor>& descriptors) {
  if (!reader.at_end() || descriptors.size() != 1) return false;
  keeper.held.push_back(std::move(descriptors.front()));
  return true;
}

enum class Next { serve, close };

Next handle_message(Keeper& keeper, const std::vector<char>& buffer, Received& received) {
  if (received.outcome != Received::Outcome::message) return Next::close;
  dorv::MessageReader reader(std::span<const char>(buffer.data(), received.size));
  auto kind = protocol::read_kind(reader);
  bool understood = false;
  if (kind == protocol::Kind::spawn) {
    understood = handle_spawn(keeper, reader, received.descriptors);
  } else if (kind == protocol::Kind::kill) {
    understood = handle_kill(keeper, reader);
  } else if (kind == protocol::Kind::end_all && reader.at_end()) {
    end_everything(keeper, true);
    understood = true;
  } else if (kind == protocol::Kind::stop_on_shell_end) {
    understood = handle_stop(keeper, reader);
  } else if (kind == protocol::Kind::stop_asked && reader.at_end()) {
    keeper.stop_asked = true;
    understood = true;
  } else if (kind == protocol::Kind::hold) {
    understood = handle_hold(keeper, reader, received.descriptors);
  }
  // A close request, or anything this keeper does not understand.
  return understood ? Next::serve : Next::close;
}

// How the keeper's service ended: the shell closed the job (or said
// something that makes no sense), or its end of the pair went with it.
enum class ShellEnd { closed, gone };

ShellEnd serve(Keeper& keeper) {
  std::vector<char> buffer(protocol::max_message_bytes);
  for (;;) {
    std::array<pollfd, 2> watched{{{keeper.shell.get(), POLLIN, 0}, {keeper.signals.get(), POLLIN, 0}}};
    if (poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return ShellEnd::closed;
    }
    if (watched[1].revents != 0) {
      drain_signals(keeper);
      reap_ended(keeper, true);
    }
    if (watched[0].revents != 0) {
      Received received = receive_from_shell(keeper, buffer);
      if (received.outcome == Received::Outcome::ended) return ShellEnd::gone;
      if (handle_message(keeper, buffer, received) == Next::close) return ShellEnd::closed;
    }
  }
}

// ---- the shell gone without closing the job ----------------------------------

// A server on the loopback takes a connection at once, or cannot take one
// at all; one too busy to take it within this is not waited for.
constexpr auto connect_limit = std::chrono::milliseconds(1000);
// The close flow's own wait for the server to end after its stop request.
constexpr auto stop_wait = std::chrono::milliseconds(3000);

// True once the descriptor is ready for `events`, false at the deadline.
bool ready_by(int descriptor, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd watched{descriptor, events, 0};
    const int ready = poll(&watched, 1, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0 && (watched.revents & events) != 0;
  }
}

// Connected to 127.0.0.1:port by the deadline, or nothing.
Descriptor connect_by(std::uint16_t port, std::chrono::steady_clock::time_point deadline) {
  Descriptor connection(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!connection.valid()) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return connection;
  }
  // Interrupted, a non-blocking connect still goes on.
  if (errno != EINPROGRESS && errno != EINTR) return {};
  if (!ready_by(connection.get(), POLLOUT, deadline)) return {};
  int failure = 0;
  socklen_t size = sizeof failure;
  if (getsockopt(connection.get(), SOL_SOCKET, SO_ERROR, &failure, &size) != 0 || failure != 0) return {};
  return connection;
}

bool send_by(const Descriptor& connection, std::string_view bytes,
             std::chrono::steady_clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t sent = send(connection.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    const bool full = sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    if (!full || !ready_by(connection.get(), POLLOUT, deadline)) return false;
  }
  return true;
}

// Asks the server to stop, as the shell's close flow would have, and waits
// for its servers to end within the close flow's wait. Nothing to do when
// the shell asked already, never said how, or no server runs.
void ask_servers_to_stop(Keeper& keeper) {
  reap_ended(keeper, false);
  if (!keeper.stop || keeper.stop_asked || keeper.servers.empty()) return;
  const auto connect_deadline = std::chrono::steady_clock::now() + connect_limit;
  const Descriptor connection = connect_by(keeper.stop->port, connect_deadline);
  // The request carries the token: it goes only to the person's own server,
  // never to whoever took the port since.
  if (!connection.valid() || !dorv::platform::check_own_server(connection.get()) ||
      !send_by(connection, keeper.stop->request, connect_deadline)) {
    return;
  }
  // The connection stays open, its answer unread, until the wait is over: a
  // server that saw its client gone could drop the request unanswered.
  const auto deadline = std::chrono::steady_clock::now() + stop_wait;
  while (!keeper.servers.empty() && wait_for_a_child(keeper, deadline)) reap_ended(keeper, false);
}

// ---- setup ------------------------------------------------------------------------

// Interrupts and hang-ups meant for a terminal, and the session's end, which
// signals the shell and the keeper at once, must not cut the keeper short:
// the shell's end says when the servers go. SIGCHLD is read from a
// descriptor instead of interrupting.
Descriptor take_over_signals() {
  for (int ignored : {SIGINT, SIGHUP, SIGTERM, SIGPIPE}) std::signal(ignored, SIG_IGN);
  sigset_t handled;
  sigemptyset(&handled);
  sigaddset(&handled, SIGCHLD);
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
  if (serve(keeper) == ShellEnd::gone) ask_servers_to_stop(keeper);
  end_everything(keeper, false);
  return 0;
}
