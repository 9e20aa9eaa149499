// What the shell and its job keeper say to each other over their SEQPACKET
// pair. One message is one packet: a 32-bit kind, then numbers and texts as
// every message of ours carries them (common/message_bytes.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/message_bytes.h"

namespace dorv::job_protocol {

enum class Kind : std::uint32_t {
  ready = 1,  // keeper: it is a child subreaper and listens
  setup_failed = 2,  // keeper: it could not become one (text: why)
  spawn = 3,  // shell: a SpawnRequest; stdout and stderr ride along as SCM_RIGHTS
  spawned = 4,  // keeper: pid, or 0 and the reason it could not start
  exited = 5,  // keeper: pid, exit code (128+N for signal N)
  kill = 6,  // shell: pid to end with SIGKILL
  close = 7,  // shell: end everything and exit
  end_all = 8,  // shell: end everything, keep serving
  all_ended = 9,  // keeper: nothing is left below it
  stop_on_shell_end = 10,  // shell: a port and the bytes that ask the server there to stop
  stop_asked = 11,  // shell: the server was asked to stop already
  hold = 12,  // shell: one descriptor rides along as SCM_RIGHTS, kept until the keeper exits
};

// The shell hands the keeper's end over as this descriptor.
inline constexpr int keeper_socket_descriptor = 3;

// Large enough for any sane command line and environment, small enough to fit
// the default socket buffer so a single packet always goes through.
inline constexpr std::size_t max_message_bytes = std::size_t{128} * 1024;

// The standard output and standard error of a spawn request.
inline constexpr std::size_t spawn_descriptor_count = 2;

struct SpawnRequest {
  std::string program;
  std::vector<std::string> arguments;
  std::string working_folder;  // empty: the keeper's own
  std::optional<std::vector<std::string>> environment;  // empty: the keeper's own
};

// Every text ends up as a C string, so none may hold a NUL.
inline bool fits_c_string(std::string_view text) { return text.find('\0') == std::string_view::npos; }

inline std::optional<std::string> read_c_string(MessageReader& reader) {
  auto text = reader.text();
  if (!text || !fits_c_string(*text)) return std::nullopt;
  return text;
}

inline std::optional<std::vector<std::string>> read_c_strings(MessageReader& reader) {
  auto texts = reader.texts();
  if (!texts) return std::nullopt;
  for (const auto& text : *texts) {
    if (!fits_c_string(text)) return std::nullopt;
  }
  return texts;
}

inline MessageWriter writer_of(Kind kind) {
  MessageWriter writer;
  writer.number(static_cast<std::uint32_t>(kind));
  return writer;
}

inline std::optional<Kind> read_kind(MessageReader& reader) {
  auto kind = reader.number32();
  if (!kind || *kind < static_cast<std::uint32_t>(Kind::ready) ||
      *kind > static_cast<std::uint32_t>(Kind::hold)) {
    return std::nullopt;
  }
  return static_cast<Kind>(*kind);
}

inline std::string encode(const SpawnRequest& request) {
  MessageWriter writer = writer_of(Kind::spawn);
  writer.text(request.program).texts(request.arguments).text(request.working_folder);
  writer.number(std::uint32_t{request.environment ? 1u : 0u});
  if (request.environment) writer.texts(*request.environment);
  return writer.bytes();
}

// The rest of a spawn message, after its kind.
inline std::optional<SpawnRequest> decode_spawn(MessageReader& reader) {
  SpawnRequest request;
  auto program = read_c_string(reader);
  auto arguments = read_c_strings(reader);
  auto working_folder = read_c_string(reader);
  auto has_environment = reader.number32();
  if (!program || program->empty() || !arguments || !working_folder || !has_environment ||
      *has_environment > 1) {
    return std::nullopt;
  }
  request.program = std::move(*program);
  request.arguments = std::move(*arguments);
  request.working_folder = std::move(*working_folder);
  if (*has_environment == 1) {
    request.environment = read_c_strings(reader);
    if (!request.environment) return std::nullopt;
  }
  if (!reader.at_end()) return std::nullopt;
  return request;
}

// What the keeper tells the shell; the fields a kind does not use stay empty.
struct KeeperMessage {
  Kind kind = Kind::ready;
  std::int64_t pid = 0;
  int exit_code = 0;
  std::string text;
};

inline KeeperMessage keeper_message(Kind kind, std::int64_t pid = 0, int exit_code = 0,
                                    std::string text = {}) {
  KeeperMessage message;
  message.kind = kind;
  message.pid = pid;
  message.exit_code = exit_code;
  message.text = std::move(text);
  return message;
}

inline std::string encode(const KeeperMessage& message) {
  MessageWriter writer = writer_of(message.kind);
  switch (message.kind) {
    case Kind::setup_failed:
      writer.text(message.text);
      break;
    case Kind::spawned:
      writer.number(message.pid).text(message.text);
      break;
    case Kind::exited:
      writer.number(message.pid).number(std::int64_t{message.exit_code});
      break;
    default:
      break;
  }
  return writer.bytes();
}

inline std::optional<KeeperMessage> decode_keeper_message(std::span<const char> bytes) {
  MessageReader reader(bytes);
  auto kind = read_kind(reader);
  if (!kind) return std::nullopt;
  KeeperMessage message;
  message.kind = *kind;
  if (*kind == Kind::setup_failed) {
    auto text = read_c_string(reader);
    if (!text) return std::nullopt;
    message.text = std::move(*text);
  } else if (*kind == Kind::spawned) {
    auto pid = reader.number64();
    auto text = read_c_string(reader);
    if (!pid || *pid < 0 || !text) return std::nullopt;
    message.pid = *pid;
    message.text = std::move(*text);
  } else if (*kind == Kind::exited) {
    auto pid = reader.number64();
    auto code = reader.number64();
    if (!pid || *pid <= 0 || !code || *code < 0 || *code > 255) return std::nullopt;
    message.pid = *pid;
    message.exit_code = static_cast<int>(*code);
  } else if (*kind != Kind::ready && *kind != Kind::all_ended) {
    return std::nullopt;
  }
  if (!reader.at_end()) return std::nullopt;
  return message;
}

inline std::string encode_kill(std::int64_t pid) { return writer_of(Kind::kill).number(pid).bytes(); }

inline std::string encode_close() { return writer_of(Kind::close).bytes(); }

inline std::string encode_end_all() { return writer_of(Kind::end_all).bytes(); }

// What the keeper sends to the server when the shell ends without closing
// the job: a request of the shell's own making, one HTTP request.
struct ServerStop {
  std::uint16_t port = 0;
  std::string request;
};

// Far beyond the few hundred bytes of a request with its token.
inline constexpr std::size_t max_stop_request_bytes = 4096;

inline std::string encode(const ServerStop& stop) {
  return writer_of(Kind::stop_on_shell_end).number(std::uint32_t{stop.port}).text(stop.request).bytes();
}

// The rest of a stop_on_shell_end message, after its kind.
inline std::optional<ServerStop> decode_stop(MessageReader& reader) {
  auto port = reader.number32();
  auto request = reader.text();
  if (!port || *port == 0 || *port > 65535 || !request || request->empty() ||
      request->size() > max_stop_request_bytes || !reader.at_end()) {
    return std::nullopt;
  }
  return ServerStop{static_cast<std::uint16_t>(*port), std::move(*request)};
}

inline std::string encode_stop_asked() { return writer_of(Kind::stop_asked).bytes(); }

inline std::string encode_hold() { return writer_of(Kind::hold).bytes(); }

}  // namespace dorv::job_protocol
