// One instance per user session. A named mutex in the session's Local
// namespace serialises the starts' setup; inside it, the first start creates
// the hand-over pipe as its first instance, and a second instance finds it there,
// hands over its command line, waits for the acknowledgement and ends. A later
// start ends within the 10 seconds whatever the running instance does: one it
// never answers counts as handed over all the same.
//
// Pipe names are global, so the pipe's name carries the session and the
// user's SID, and each side checks that the other runs as the same user: a
// pipe another user created first is never trusted: this start then runs as
// the first one.
#include "platform/single_instance.h"

// windows.h before every other system header.
#include "platform/windows/win32.h"

#include <sddl.h>
#include <shellapi.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "platform/second_instance.h"
#include "platform/thread.h"

namespace dorv::platform {
namespace {

using Clock = std::chrono::steady_clock;
using second_instance::acknowledgement;
using second_instance::delivery_time_limit;
using win32::Handle;

constexpr DWORD pipe_buffer_bytes = 64 * 1024;

using second_instance::report;

DWORD milliseconds_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<DWORD>(left) : 0;
}

// ---- who is who --------------------------------------------------------------

// The SID of the user a process runs as, in its text form; empty when it
// cannot be read.
std::wstring user_of_process(HANDLE process) {
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw_token)) return {};
  const Handle token(raw_token);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<char> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

std::wstring this_user() {
  static const std::wstring sid = user_of_process(GetCurrentProcess());
  return sid;
}

bool runs_as_this_user(DWORD process_id) {
  const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process.valid()) return false;
  const std::wstring user = user_of_process(process.get());
  return !user.empty() && user == this_user();
}

bool client_is_this_user(HANDLE pipe) {
  ULONG client = 0;
  return GetNamedPipeClientProcessId(pipe, &client) && runs_as_this_user(client);
}

bool server_is_this_user(HANDLE pipe, ULONG& server) {
  return GetNamedPipeServerProcessId(pipe, &server) && runs_as_this_user(server);
}

// ---- names -------------------------------------------------------------------

struct Names {
  std::wstring mutex;
  std::wstring pipe;
};

Names instance_names(std::string_view identifier) {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  const std::wstring key = win32::wide(identifier);
  return Names{
      .mutex = L"Local\\" + key,
      .pipe = L"\\\\.\\pipe\\" + key + L"-" + std::to_wstring(session) + L"-" + this_user(),
  };
}

// ---- overlapped I/O with a deadline --------------------------------------------

// Reads or writes exactly `size` bytes, giving up at `deadline`.
bool transfer(HANDLE pipe, char* bytes, DWORD size, bool writing, Clock::time_point deadline) {
  const Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return false;
  DWORD done = 0;
  while (done < size) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    DWORD count = 0;
    const BOOL finished = writing ? WriteFile(pipe, bytes + done, size - done, &count, &overlapped)
                                  : ReadFile(pipe, bytes + done, size - done, &count, &overlapped);
    if (!finished) {
      if (GetLastError() != ERROR_IO_PENDING) return false;
      if (WaitForSingleObject(event.get(), milliseconds_left(deadline)) != WAIT_OBJECT_0) {
        CancelIo(pipe);
        GetOverlappedResult(pipe, &overlapped, &count, TRUE);
        return false;
      }
      if (!GetOverlappedResult(pipe, &overlapped, &count, FALSE)) return false;
    }
    if (count == 0 && !writing) return false;
    done += count;
  }
  return true;
}

// ---- the second instance ---------------------------------------------------

// What became of a start handed to the running instance.
enum class Delivery { delivered, instance_gone, other_users };

// The running instance's end of the pipe; nothing when there is no pipe any
// more, that is when the running instance ended after this start found it.
Result<std::optional<Handle>> open_pipe(const std::wstring& name, Clock::time_point deadline) {
  for (;;) {
    HANDLE pipe =
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return std::optional<Handle>(Handle(pipe));
    const DWORD failure = GetLastError();
    if (failure == ERROR_FILE_NOT_FOUND) return std::optional<Handle>();
    // Busy: the running instance is answering another start right now.
    if (failure != ERROR_PIPE_BUSY || !WaitNamedPipeW(name.c_str(), milliseconds_left(deadline))) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::optional<Handle>();
      return error("não foi possível falar com a instância em execução: " + win32::error_text(failure));
    }
  }
}

Result<Delivery> hand_over(const std::wstring& pipe_name, const SecondInstance& start,
                           Clock::time_point deadline) {
  auto opened = open_pipe(pipe_name, deadline);
  if (!opened) return opened.failure();
  if (!opened.value()) return Delivery::instance_gone;
  const Handle& pipe = *opened.value();
  ULONG server = 0;
  if (!server_is_this_user(pipe.get(), server)) return Delivery::other_users;
  // The running instance may then bring its window to the front.
  AllowSetForegroundWindow(server);
  auto encoded = second_instance::encode(start);
  if (!encoded) return encoded.failure();
  std::string& message = encoded.value();
  if (!transfer(pipe.get(), message.data(), static_cast<DWORD>(message.size()), true, deadline)) {
    return error("envio: tempo esgotado");
  }
  char answer = 0;
  if (!transfer(pipe.get(), &answer, 1, false, deadline) || answer != acknowledgement) {
    return error("a instância em execução não respondeu");
  }
  return Delivery::delivered;
}

// ---- the first start -------------------------------------------------------------

Handle create_first_pipe(const std::wstring& name) {
  return Handle(CreateNamedPipeW(name.c_str(),
                                 PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                 1, pipe_buffer_bytes, pipe_buffer_bytes, 0, nullptr));
}

// Waits for the next second instance; false when the pipe is broken for good.
bool accept(HANDLE pipe) {
  const Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return false;
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();
  if (ConnectNamedPipe(pipe, &overlapped)) return true;
  const DWORD failure = GetLastError();
  if (failure == ERROR_PIPE_CONNECTED) return true;
  if (failure != ERROR_IO_PENDING) return false;
  DWORD ignored = 0;
  return GetOverlappedResult(pipe, &overlapped, &ignored, TRUE) != FALSE;
}

std::optional<SecondInstance> receive(HANDLE pipe) {
  const auto deadline = Clock::now() + delivery_time_limit;
  char header[second_instance::header_bytes];
  if (!transfer(pipe, header, sizeof header, false, deadline)) return std::nullopt;
  const auto size = second_instance::body_size(header);
  if (!size) return std::nullopt;
  std::string body(*size, '\0');
  if (*size > 0 && !transfer(pipe, body.data(), *size, false, deadline)) return std::nullopt;
  auto start = second_instance::decode_body(body);
  if (!start) return std::nullopt;
  char answer = acknowledgement;
  if (!transfer(pipe, &answer, 1, true, deadline)) return std::nullopt;
  return start;
}

}  // namespace

struct SingleInstanceGuard::State {
  Handle pipe;  // the first instance's end of the hand-over pipe
};

Result<SingleInstanceGuard> SingleInstanceGuard::claim(std::string_view identifier,
                                                       const SecondInstance& start) {
  const Names names = instance_names(identifier);
  if (this_user().empty()) return error("não foi possível identificar o usuário");
  const Handle mutex(CreateMutexW(nullptr, FALSE, names.mutex.c_str()));
  if (!mutex.valid())
    return error("não foi possível criar " + win32::utf8(names.mutex) + ": " + win32::last_error_text());
  // One limit for the whole claim, the wait for the setup included: a later
  // start is over within it whatever the running instance does.
  const auto deadline = Clock::now() + delivery_time_limit;
  // The running instance owns this session either way: a start it did not
  // hear about still counts as handed over, and the caller reports it.
  const auto unheard = [](std::string why) {
    return SingleInstanceGuard(Role::handed_over, nullptr, error(std::move(why)));
  };
  for (;;) {
    const DWORD taken = WaitForSingleObject(mutex.get(), milliseconds_left(deadline));
    if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) {
      return unheard("tempo esgotado à espera da outra instância");
    }

    Handle pipe = create_first_pipe(names.pipe);
    const DWORD failure = pipe.valid() ? ERROR_SUCCESS : GetLastError();
    ReleaseMutex(mutex.get());
    if (pipe.valid()) {
      auto state = std::make_unique<State>();
      state->pipe = std::move(pipe);
      return SingleInstanceGuard(Role::first, std::move(state));
    }
    if (failure != ERROR_ACCESS_DENIED && failure != ERROR_PIPE_BUSY) {
      return error("não foi possível criar o canal da instância: " + win32::error_text(failure));
    }
    const auto delivered = hand_over(names.pipe, start, deadline);
    if (!delivered) return unheard(error_text(delivered));
    if (delivered.value() == Delivery::delivered) return SingleInstanceGuard(Role::handed_over, nullptr);
    // The pipe of this name is another user's (created first, to catch our
    // starts): nothing of this user runs, so this start is the first one,
    // without a pipe of its own for second instances.
    if (delivered.value() == Delivery::other_users) return SingleInstanceGuard(Role::first, nullptr);
    // The running instance ended meanwhile, and its pipe with it: this start
    // may well be the first now.
    if (Clock::now() >= deadline) return unheard("a instância em execução terminou");
  }
}

// The listener keeps the pipe for the process's life.
void SingleInstanceGuard::listen(std::function<void(SecondInstance)> on_delivery) {
  if (!state_) return;
  auto pipe = std::make_shared<Handle>(std::move(state_->pipe));
  const bool started = start_detached_thread([pipe, on_delivery = std::move(on_delivery)] {
    while (accept(pipe->get())) {
      std::optional<SecondInstance> start;
      if (client_is_this_user(pipe->get())) start = receive(pipe->get());
      DisconnectNamedPipe(pipe->get());
      if (start) on_delivery(std::move(*start));
    }
    report("o canal da instância parou");
  });
  if (!started) report("não foi possível escutar outras instâncias");
}

SingleInstanceGuard::SingleInstanceGuard(Role role, std::unique_ptr<State> state, Status delivery)
    : role_(role),
      state_(std::move(state)),
      delivery_(std::move(delivery)) {}
SingleInstanceGuard::SingleInstanceGuard(SingleInstanceGuard&&) noexcept = default;
SingleInstanceGuard& SingleInstanceGuard::operator=(SingleInstanceGuard&&) noexcept = default;
SingleInstanceGuard::~SingleInstanceGuard() = default;

SecondInstance second_instance_of_this_process() {
  SecondInstance start;
  int count = 0;
  if (wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) start.arguments.push_back(win32::utf8(arguments[i]));
    LocalFree(arguments);
  }
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(size, L'\0');
  const DWORD length = GetCurrentDirectoryW(size, folder.data());
  folder.resize(length < size ? length : 0);
  start.working_folder = win32::utf8(folder);
  return start;
}

}  // namespace dorv::platform
