// What the shell and its job keeper say to each other over their SEQPACKET
// pair. One message is one packet: a 32-bit kind, then fixed-width numbers and
// texts that each carry their length in front. Both ends come from the same
// build and run on the same machine, so numbers travel in host byte order.
// Every length is checked against what actually arrived before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
};

// The shell hands the keeper's end over as this descriptor.
inline constexpr int keeper_socket_descriptor = 3;

// Large enough for any sane command line and environment, small enough to fit
// the default socket buffer so a single packet always goes through.
inline constexpr std::size_t max_message_bytes = 128 * 1024;

// The standard output and standard error of a spawn request.
inline constexpr std::size_t spawn_descriptor_count = 2;

struct SpawnRequest {
  std::string program;
  std::vector<std::string> arguments;
  std::string working_folder;  // empty: the keeper's own
  std::optional<std::vector<std::string>> environment;  // empty: the keeper's own
};

class Writer {
 public:
  explicit Writer(Kind kind) { number(static_cast<std::uint32_t>(kind)); }

  Writer& number(std::uint32_t value) { return raw(&value, sizeof value); }
  Writer& number(std::int64_t value) { return raw(&value, sizeof value); }
  Writer& text(std::string_view value) {
    number(static_cast<std::uint32_t>(value.size()));
    bytes_.append(value);
    return *this;
  }
  Writer& texts(const std::vector<std::string>& values) {
    number(static_cast<std::uint32_t>(values.size()));
    for (const auto& value : values) text(value);
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  Writer& raw(const void* value, std::size_t size) {
    bytes_.append(static_cast<const char*>(value), size);
    return *this;
  }
  std::string bytes_;
};

// Each read gives nothing once the packet is too short for what is asked;
// texts never hold a NUL because each one ends up as a C string.
class Reader {
 public:
  explicit Reader(std::span<const char> bytes) : bytes_(bytes) {}

  std::optional<std::uint32_t> number32() { return raw<std::uint32_t>(); }
  std::optional<std::int64_t> number64() { return raw<std::int64_t>(); }
  std::optional<std::string> text() {
    auto size = number32();
    if (!size || *size > remaining()) return std::nullopt;
    std::string value(bytes_.data() + position_, *size);
    position_ += *size;
    if (value.find('\0') != std::string::npos) return std::nullopt;
    return value;
  }
  std::optional<std::vector<std::string>> texts() {
    auto count = number32();
    // Each text needs at least its length field: a count beyond that is a lie.
    if (!count || *count > remaining() / sizeof(std::uint32_t)) return std::nullopt;
    std::vector<std::string> values;
    values.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i) {
      auto value = text();
      if (!value) return std::nullopt;
      values.push_back(std::move(*value));
    }
    return values;
  }
  bool at_end() const { return position_ == bytes_.size(); }

 private:
  std::size_t remaining() const { return bytes_.size() - position_; }
  template <class T>
  std::optional<T> raw() {
    if (remaining() < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, bytes_.data() + position_, sizeof(T));
    position_ += sizeof(T);
    return value;
  }
  std::span<const char> bytes_;
  std::size_t position_ = 0;
};

inline std::optional<Kind> read_kind(Reader& reader) {
  auto kind = reader.number32();
  if (!kind || *kind < static_cast<std::uint32_t>(Kind::ready) ||
      *kind > static_cast<std::uint32_t>(Kind::all_ended)) {
    return std::nullopt;
  }
  return static_cast<Kind>(*kind);
}

inline std::string encode(const SpawnRequest& request) {
  Writer writer(Kind::spawn);
  writer.text(request.program).texts(request.arguments).text(request.working_folder);
  writer.number(std::uint32_t{request.environment ? 1u : 0u});
  if (request.environment) writer.texts(*request.environment);
  return writer.bytes();
}

// The rest of a spawn message, after its kind.
inline std::optional<SpawnRequest> decode_spawn(Reader& reader) {
  SpawnRequest request;
  auto program = reader.text();
  auto arguments = reader.texts();
  auto working_folder = reader.text();
  auto has_environment = reader.number32();
  if (!program || program->empty() || !arguments || !working_folder || !has_environment ||
      *has_environment > 1) {
    return std::nullopt;
  }
  request.program = std::move(*program);
  request.arguments = std::move(*arguments);
  request.working_folder = std::move(*working_folder);
  if (*has_environment == 1) {
    request.environment = reader.texts();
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
  Writer writer(message.kind);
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
  Reader reader(bytes);
  auto kind = read_kind(reader);
  if (!kind) return std::nullopt;
  KeeperMessage message;
  message.kind = *kind;
  if (*kind == Kind::setup_failed) {
    auto text = reader.text();
    if (!text) return std::nullopt;
    message.text = std::move(*text);
  } else if (*kind == Kind::spawned) {
    auto pid = reader.number64();
    auto text = reader.text();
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

inline std::string encode_kill(std::int64_t pid) { return Writer(Kind::kill).number(pid).bytes(); }

inline std::string encode_close() { return Writer(Kind::close).bytes(); }

inline std::string encode_end_all() { return Writer(Kind::end_all).bytes(); }

}  // namespace dorv::job_protocol
