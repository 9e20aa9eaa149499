#include "supervisor/control.h"

#include <array>
#include <chrono>
#include <limits>

#include "platform/socket.h"
#include "platform/socket_peer.h"

namespace dorv {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t largest_send = 2147483647;

}  // namespace

std::string control_request_text(std::uint16_t port, std::string_view token, std::string_view method,
                                 std::string_view path) {
  std::string text;
  text.append(method).append(" ").append(path).append(" HTTP/1.1\r\n");
  text.append("Host: 127.0.0.1:").append(std::to_string(port)).append("\r\n");
  text.append("X-Dorv-Token: ").append(token).append("\r\n");
  text.append("Content-Length: 0\r\n");
  text.append("Connection: close\r\n");
  text.append("\r\n");
  return text;
}

namespace {

Status send_all(platform::Socket& socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // A send may take only part of the bytes, so the loop drops what was accepted and offers the
    // rest.
    const auto sent = platform::send_some(socket, bytes.substr(0, std::min(bytes.size(), largest_send)));
    if (!sent) return sent.failure();
    // Without this, a send that accepts nothing would leave `bytes` unchanged and the loop would
    // never end.
    if (sent.value() == 0) return error("failed to write whole buffer");
    bytes.remove_prefix(sent.value());
  }
  return Ok{};
}

// The answer goes to `reader` as it comes, never kept whole: a server
// that answers without end costs the shell no memory.
Status receive_all(platform::Socket& socket, ControlAnswerReader& reader) {
  std::array<char, 16384> block;
  for (;;) {
    const auto received = platform::receive_some(socket, block);
    if (!received) return received.failure();
    if (received.value() == 0) return Ok{};
    reader.feed(std::string_view(block.data(), received.value()));
  }
}

// A connection whose other end is the person's own server: anything secret
// may travel on it. The port may have changed hands while the server was
// down, so the check is made on the very connection that will be used.
Result<platform::Socket> connect_to_own_server(std::uint16_t port, ControlLimits limits) {
  auto socket = platform::connect_loopback(port, limits.connect);
  if (!socket) return error("sem conexão: " + error_text(socket));
  if (auto own = platform::check_own_server(socket.value()); !own) {
    return error("servidor não confirmado: " + error_text(own));
  }
  return socket;
}

}  // namespace

Result<ControlAnswer> control_request(std::uint16_t port, std::string_view token, std::string_view method,
                                      std::string_view path, ControlLimits limits) {
  auto socket = connect_to_own_server(port, limits);
  if (!socket) return socket.failure();
  platform::set_receive_timeout(socket.value(), limits.exchange);
  platform::set_send_timeout(socket.value(), limits.exchange);

  if (auto sent = send_all(socket.value(), control_request_text(port, token, method, path)); !sent) {
    return error("envio: " + error_text(sent));
  }
  ControlAnswerReader reader;
  if (auto received = receive_all(socket.value(), reader); !received) {
    return error("leitura: " + error_text(received));
  }
  return reader.finish();
}

Status check_server_is_own(std::uint16_t port, ControlLimits limits) {
  if (auto socket = connect_to_own_server(port, limits); !socket) return socket.failure();
  return Ok{};
}

Result<ActivityCounts> query_activity(std::uint16_t port, std::string_view token, ControlLimits limits) {
  auto answer = control_request(port, token, "GET", "/api/atividade", limits);
  if (!answer) return answer.failure();
  if (!answer->ativos) return error("resposta inesperada");
  return ActivityCounts{*answer->ativos, answer->naoSalvos.value_or(0)};
}

std::optional<std::uint32_t> extract_count(std::string_view body, std::string_view key) {
  const std::string marker = "\"" + std::string(key) + "\":";
  Utf8Reader text;
  NumberAfterMarker count(marker, std::numeric_limits<std::uint32_t>::max());
  const auto take = [&](std::string_view characters, bool white_space) {
    if (white_space) return;
    for (const char byte : characters) count.take(byte);
  };
  text.feed(body, take);
  text.finish(take);
  if (!count.value()) return std::nullopt;
  return static_cast<std::uint32_t>(*count.value());
}

void ControlAnswerReader::feed(std::string_view bytes) {
  text_.feed(bytes, [this](std::string_view characters, bool white_space) { take(characters, white_space); });
}

Result<ControlAnswer> ControlAnswerReader::finish() {
  text_.finish([this](std::string_view characters, bool white_space) { take(characters, white_space); });
  if (!text_.valid()) return error("leitura: stream did not contain valid UTF-8");
  if (!header_end_.seen()) return error("resposta inválida");
  if (!status_200_.seen()) return error("resposta " + status_line_);
  const auto as_count = [](std::optional<std::uint64_t> value) -> std::optional<std::uint32_t> {
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
  };
  return ControlAnswer{.ativos = as_count(ativos_.value()), .naoSalvos = as_count(nao_salvos_.value())};
}

// The header runs to the first CR LF CR LF; its first line, to the first LF,
// is the status line. A LF is always a character of its own.
void ControlAnswerReader::take(std::string_view characters, bool white_space) {
  if (header_end_.seen()) return take_in_body(characters, white_space);
  for (const char byte : characters) header_end_.take(byte);
  if (!status_line_ended_) follow_status_line(characters);
}

void ControlAnswerReader::follow_status_line(std::string_view characters) {
  if (characters == "\n") {
    status_line_ended_ = true;
    if (!status_line_cut_ && status_line_.ends_with('\r')) status_line_.pop_back();
    return;
  }
  for (const char byte : characters) status_200_.take(byte);
  keep_in_status_line(characters);
}

// Whole characters only, so that the text cut short is still UTF-8: a run
// of ASCII may be cut anywhere, another character goes whole or not at all.
void ControlAnswerReader::keep_in_status_line(std::string_view characters) {
  if (status_line_cut_) return;
  const std::size_t room = status_line_kept - status_line_.size();
  if (characters.size() <= room) {
    status_line_.append(characters);
    return;
  }
  if (static_cast<unsigned char>(characters.front()) < 0x80) status_line_.append(characters.substr(0, room));
  status_line_cut_ = true;
}

void ControlAnswerReader::take_in_body(std::string_view characters, bool white_space) {
  if (white_space) return;
  for (const char byte : characters) {
    ativos_.take(byte);
    nao_salvos_.take(byte);
  }
}

}  // namespace dorv
