// One instance per login session. The first start holds a lock file for its
// whole life and listens on a Unix socket beside it, in the user's runtime
// folder; a second instance connects, hands over its command line and ends.
//
// Two locks keep simultaneous starts apart: a short "setup" lock that covers
// taking the instance lock together with binding and listening, so a start
// that loses the instance lock can only get past the setup lock once the
// winner listens; and the instance lock itself, which the kernel releases
// when the first instance ends, however it ends.
#include "platform/single_instance.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <system_error>

#include "platform/file.h"
#include "platform/linux/errno_text.h"
#include "platform/second_instance.h"
#include "platform/thread.h"

namespace dorv::platform {
namespace {

using Clock = std::chrono::steady_clock;

using second_instance::acknowledgement;
using second_instance::delivery_time_limit;

constexpr std::size_t max_name_part = 64;

int fd(const File& file) { return static_cast<int>(file.native()); }

// Empty when unset. Read straight from the environment: these values only
// ever become a file name part or travel as bytes to the running instance.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

using second_instance::report;

// ---- names -----------------------------------------------------------------

std::string file_name_part(std::string_view text) {
  std::string part;
  for (const char c : text.substr(0, max_name_part)) {
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    part += safe ? c : '_';
  }
  return part;
}

// The login session: one instance per session, not per user, so a second
// graphical login gets its own window.
std::string session_name() {
  for (const char* name : {"XDG_SESSION_ID", "DISPLAY", "WAYLAND_DISPLAY"}) {
    if (const std::string value = variable(name); !value.empty()) return file_name_part(value);
  }
  return "default";
}

struct Names {
  std::filesystem::path socket;
  std::filesystem::path instance_lock;
  std::filesystem::path setup_lock;
};

// The runtime folder holds a socket that hands commands to the running
// program, so it must be ours and closed to everybody else.
Result<std::filesystem::path> runtime_folder() {
  const std::filesystem::path folder = g_get_user_runtime_dir();
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return error("não foi possível criar a pasta " + folder.string() + ": " + errno_text(errno));
  }
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) {
    return error("não foi possível examinar a pasta " + folder.string() + ": " + errno_text(errno));
  }
  if (!S_ISDIR(info.st_mode)) return error(folder.string() + " não é uma pasta");
  if (info.st_uid != getuid()) return error("a pasta " + folder.string() + " pertence a outro usuário");
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return error("a pasta " + folder.string() + " pode ser alterada por outros usuários");
  }
  return folder;
}

Result<Names> instance_names(std::string_view identifier) {
  auto folder = runtime_folder();
  if (!folder) return folder.failure();
  const std::string base = file_name_part(identifier) + "-" + session_name();
  return Names{
      .socket = folder.value() / (base + ".sock"),
      .instance_lock = folder.value() / (base + ".lock"),
      .setup_lock = folder.value() / (base + ".setup.lock"),
  };
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address.sun_path) return error("caminho longo demais: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// ---- locks and sockets -----------------------------------------------------

Result<File> open_lock_file(const std::filesystem::path& path) {
  const int opened = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (opened < 0) return error("não foi possível abrir " + path.string() + ": " + errno_text(errno));
  return File(opened);
}

Status lock_exclusively(const File& lock) {
  while (flock(fd(lock), LOCK_EX) != 0) {
    if (errno != EINTR) return error("não foi possível travar: " + errno_text(errno));
  }
  return Ok{};
}

Result<bool> try_lock_exclusively(const File& lock) {
  while (flock(fd(lock), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return error("não foi possível travar: " + errno_text(errno));
  }
  return true;
}

Result<File> new_socket() {
  File socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return error("não foi possível criar o soquete: " + errno_text(errno));
  return socket;
}

// Only the holder of the instance lock gets here, so a socket file already
// in place belongs to an instance that ended without removing it.
Result<File> listen_on(const std::filesystem::path& path) {
  auto address = socket_address(path);
  if (!address) return address.failure();
  auto socket = new_socket();
  if (!socket) return socket.failure();
  unlink(path.c_str());
  const auto* raw_address = reinterpret_cast<const sockaddr*>(&address.value());
  if (bind(fd(socket.value()), raw_address, sizeof(sockaddr_un)) != 0 ||
      listen(fd(socket.value()), SOMAXCONN) != 0) {
    return error("não foi possível escutar em " + path.string() + ": " + errno_text(errno));
  }
  return socket;
}

bool peer_is_this_user(const File& socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd(socket), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

// Bounds the next blocking call on `socket` by what is left until `deadline`.
bool limit_to(const File& socket, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(left.count() / 1'000'000);
  limit.tv_usec = static_cast<suseconds_t>(left.count() % 1'000'000);
  return setsockopt(fd(socket), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 &&
         setsockopt(fd(socket), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

std::string io_failure(const char* what) {
  return std::string(what) + ": " +
         (errno == EAGAIN || errno == EWOULDBLOCK ? "tempo esgotado" : errno_text(errno));
}

Status send_all(const File& socket, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    if (!limit_to(socket, deadline)) return error("tempo esgotado ao enviar");
    const ssize_t sent = send(fd(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return error(io_failure("falha ao enviar"));
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return Ok{};
}

Status receive_exactly(const File& socket, std::span<char> buffer, Clock::time_point deadline) {
  while (!buffer.empty()) {
    if (!limit_to(socket, deadline)) return error("tempo esgotado ao receber");
    const ssize_t received = recv(fd(socket), buffer.data(), buffer.size(), 0);
    if (received < 0 && errno == EINTR) continue;
    if (received < 0) return error(io_failure("falha ao receber"));
    if (received == 0) return error("a outra ponta encerrou a ligação");
    buffer = buffer.subspan(static_cast<std::size_t>(received));
  }
  return Ok{};
}

Result<SecondInstance> receive_second_instance(const File& connection, Clock::time_point deadline) {
  char header[second_instance::header_bytes];
  if (auto received = receive_exactly(connection, header, deadline); !received) {
    return received.failure();
  }
  const auto size = second_instance::body_size(header);
  if (!size) return error("mensagem grande demais");
  std::string body(*size, '\0');
  if (auto received = receive_exactly(connection, body, deadline); !received) {
    return received.failure();
  }
  auto start = second_instance::decode_body(body);
  if (!start) return error("mensagem malformada");
  return std::move(*start);
}

// ---- the second instance ---------------------------------------------------

enum class Connect { connected, nobody_listening, failed };

struct Connection {
  Connect outcome = Connect::failed;
  File socket;
  std::string failure;
};

Connection connect_to(const std::filesystem::path& path, Clock::time_point deadline) {
  auto address = socket_address(path);
  if (!address) return {Connect::failed, File(), error_text(address)};
  auto socket = new_socket();
  if (!socket) return {Connect::failed, File(), error_text(socket)};
  // A full backlog makes connect wait; the send time limit bounds that wait.
  limit_to(socket.value(), deadline);
  const auto* raw_address = reinterpret_cast<const sockaddr*>(&address.value());
  while (connect(fd(socket.value()), raw_address, sizeof(sockaddr_un)) != 0) {
    if (errno == EINTR) continue;
    if (errno == ECONNREFUSED || errno == ENOENT) return {Connect::nobody_listening, File(), ""};
    return {Connect::failed, File(), io_failure("falha ao ligar")};
  }
  return {Connect::connected, std::move(socket.value()), ""};
}

Status deliver(const Connection& connection, const SecondInstance& start, Clock::time_point deadline) {
  if (connection.outcome == Connect::nobody_listening) return error("ninguém escuta no soquete");
  if (connection.outcome == Connect::failed) return error(connection.failure);
  const File& socket = connection.socket;
  if (!peer_is_this_user(socket)) return error("a instância em execução é de outro usuário");
  auto message = second_instance::encode(start);
  if (!message) return message.failure();
  if (auto sent = send_all(socket, message.value(), deadline); !sent) return sent;
  char answer = 0;
  if (auto received = receive_exactly(socket, std::span(&answer, 1), deadline); !received) {
    return received;
  }
  if (answer != acknowledgement) return error("resposta inesperada");
  return Ok{};
}

// ---- the first instance --------------------------------------------------------

struct Listener {
  File socket;
  File stop_event;
  std::function<void(SecondInstance)> on_delivery;
};

void serve_connection(const File& connection, const Listener& listener) {
  if (!peer_is_this_user(connection)) return;
  const auto deadline = Clock::now() + delivery_time_limit;
  auto start = receive_second_instance(connection, deadline);
  if (!start) {
    report("pedido de outra execução recusado: " + error_text(start));
    return;
  }
  listener.on_delivery(std::move(start).value());
  (void)send_all(connection, std::string_view(&acknowledgement, 1), deadline);
}

bool out_of_resources(int code) {
  return code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM;
}

// Waits for the stop event; true when it came.
bool stop_requested(const Listener& listener, int timeout_ms) {
  pollfd stop{fd(listener.stop_event), POLLIN, 0};
  return poll(&stop, 1, timeout_ms) > 0;
}

void serve(const std::shared_ptr<Listener>& listener) {
  for (;;) {
    pollfd watched[2] = {{fd(listener->socket), POLLIN, 0}, {fd(listener->stop_event), POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      report("a escuta parou: " + errno_text(errno));
      return;
    }
    if (watched[1].revents != 0) return;
    File connection(accept4(fd(listener->socket), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.valid()) {
      serve_connection(connection, *listener);
    } else if (out_of_resources(errno)) {
      // The pending connection stays readable; give the system a moment
      // instead of spinning on it.
      report("sem recursos para aceitar um pedido: " + errno_text(errno));
      if (stop_requested(*listener, 1000)) return;
    }
  }
}

}  // namespace

struct SingleInstanceGuard::State {
  File instance_lock;
  std::filesystem::path socket_path;
  File listening_socket;  // until listen() hands it to its thread
  std::shared_ptr<Listener> listener;  // shared with that thread

  ~State() {
    if (listener) {
      const std::uint64_t one = 1;
      (void)!write(fd(listener->stop_event), &one, sizeof one);
    }
    // Still holding the instance lock, so the file is still ours to remove.
    if (instance_lock.valid()) unlink(socket_path.c_str());
  }
};

namespace {

std::string read_whole_file(const char* path) {
  File file(open(path, O_RDONLY | O_CLOEXEC));
  std::string bytes;
  char buffer[4096];
  while (file.valid()) {
    auto count = read_some(file, buffer);
    if (!count || count.value() == 0) break;
    bytes.append(buffer, count.value());
  }
  return bytes;
}

struct Attempt {
  std::unique_ptr<SingleInstanceGuard::State> won;  // set when this start is first
  Connection connection;  // otherwise
};

enum class LockWait { no, yes };

// Waits for the lock until `deadline` at the latest; true when it is ours.
// The wait happens on a thread of its own, on a duplicate of the descriptor,
// because flock has no time limit; a thread still waiting when we give up
// ends with the process, which is handed over and about to end anyway.
Result<bool> lock_before(const File& lock, Clock::time_point deadline) {
  auto duplicate = std::make_shared<File>(fcntl(fd(lock), F_DUPFD_CLOEXEC, 0));
  if (!duplicate->valid()) return error("não foi possível travar: " + errno_text(errno));
  auto answer = std::make_shared<std::promise<Status>>();
  auto answered = answer->get_future();
  if (!start_detached_thread([duplicate, answer] { answer->set_value(lock_exclusively(*duplicate)); })) {
    return error("não foi possível esperar pela trava");
  }
  if (answered.wait_until(deadline) != std::future_status::ready) return false;
  if (auto locked = answered.get(); !locked) return locked.failure();
  return true;
}

// True when the lock is ours.
Result<bool> take_instance_lock(const File& lock, LockWait wait, Clock::time_point deadline) {
  return wait == LockWait::no ? try_lock_exclusively(lock) : lock_before(lock, deadline);
}

Result<Attempt> attempt_claim(const Names& names, LockWait wait, Clock::time_point deadline) {
  auto setup = open_lock_file(names.setup_lock);
  if (!setup) return setup.failure();
  if (auto locked = lock_exclusively(setup.value()); !locked) return locked.failure();
  auto instance = open_lock_file(names.instance_lock);
  if (!instance) return instance.failure();
  auto won = take_instance_lock(instance.value(), wait, deadline);
  if (!won) return won.failure();
  if (!won.value()) {
    setup->close();
    return Attempt{nullptr, connect_to(names.socket, deadline)};
  }
  auto socket = listen_on(names.socket);
  if (!socket) return socket.failure();
  auto state = std::make_unique<SingleInstanceGuard::State>();
  state->instance_lock = std::move(instance.value());
  state->socket_path = names.socket;
  state->listening_socket = std::move(socket.value());
  return Attempt{std::move(state), Connection{}};
}

}  // namespace

SecondInstance second_instance_of_this_process() {
  SecondInstance start;
  const std::string command_line = read_whole_file("/proc/self/cmdline");
  for (std::size_t begin = 0; begin < command_line.size();) {
    const std::size_t end = std::min(command_line.find('\0', begin), command_line.size());
    start.arguments.push_back(command_line.substr(begin, end - begin));
    begin = end + 1;
  }
  std::error_code failure;
  const auto folder = std::filesystem::current_path(failure);
  if (!failure) start.working_folder = folder.string();
  start.activation_token = variable("XDG_ACTIVATION_TOKEN");
  if (start.activation_token.empty()) start.activation_token = variable("DESKTOP_STARTUP_ID");
  return start;
}

SingleInstanceGuard::SingleInstanceGuard(Role role, std::unique_ptr<State> state, Status delivery)
    : role_(role),
      state_(std::move(state)),
      delivery_(std::move(delivery)) {}
SingleInstanceGuard::SingleInstanceGuard(SingleInstanceGuard&&) noexcept = default;
SingleInstanceGuard& SingleInstanceGuard::operator=(SingleInstanceGuard&&) noexcept = default;
SingleInstanceGuard::~SingleInstanceGuard() = default;

Result<SingleInstanceGuard> SingleInstanceGuard::claim(std::string_view identifier,
                                                       const SecondInstance& start) {
  auto names = instance_names(identifier);
  if (!names) return names.failure();
  const auto deadline = Clock::now() + delivery_time_limit;
  auto outcome = attempt_claim(names.value(), LockWait::no, deadline);
  if (outcome && !outcome->won && outcome->connection.outcome == Connect::nobody_listening) {
    // The lock is held but nobody listens: the running instance is on its way
    // out, and its lock goes with it.
    outcome = attempt_claim(names.value(), LockWait::yes, deadline);
  }
  if (!outcome) return outcome.failure();
  if (outcome->won) return SingleInstanceGuard(Role::first, std::move(outcome->won));
  return SingleInstanceGuard(Role::handed_over, nullptr, deliver(outcome->connection, start, deadline));
}

void SingleInstanceGuard::listen(std::function<void(SecondInstance)> on_delivery) {
  if (role_ != Role::first || !state_ || !state_->listening_socket.valid()) return;
  File stop_event(eventfd(0, EFD_CLOEXEC));
  if (!stop_event.valid()) {
    report("não foi possível criar o evento de parada: " + errno_text(errno));
    return;
  }
  auto listener = std::make_shared<Listener>(
      Listener{std::move(state_->listening_socket), std::move(stop_event), std::move(on_delivery)});
  if (!start_detached_thread([listener] { serve(listener); })) {
    report("não foi possível iniciar a escuta");
    return;
  }
  state_->listener = std::move(listener);
}

}  // namespace dorv::platform
