#include "supervisor/control.h"

#include <array>
#include <chrono>
#include <limits>

#include "common/text.h"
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
    const auto sent = platform::send_some(socket, bytes.substr(0, std::min(bytes.size(), largest_send)));
    if (!sent) return sent.failure();
    if (sent.value() == 0) return error("failed to write whole buffer");
    bytes.remove_prefix(sent.value());
  }
  return Ok{};
}

Result<std::string> receive_all(platform::Socket& socket) {
  std::string response;
  std::array<char, 16384> block;
  for (;;) {
    const auto received = platform::receive_some(socket, block);
    if (!received) return received.failure();
    if (received.value() == 0) break;
    response.append(block.data(), received.value());
  }
  if (!is_valid_utf8(response)) return error("stream did not contain valid UTF-8");
  return response;
}

std::string_view status_line(std::string_view header) {
  const auto end = header.find('\n');
  if (end == std::string_view::npos) return header;
  std::string_view line = header.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

Result<std::string> control_request(std::uint16_t port, std::string_view token, std::string_view method,
                                    std::string_view path, ControlLimits limits) {
  auto socket = platform::connect_loopback(port, limits.connect);
  if (!socket) return error("sem conexão: " + error_text(socket));
  // The token goes only to the person's own server: the port may have
  // changed hands while the server was down.
  if (auto own = platform::check_own_server(socket.value()); !own) {
    return error("servidor não confirmado: " + error_text(own));
  }
  platform::set_receive_timeout(socket.value(), limits.exchange);
  platform::set_send_timeout(socket.value(), limits.exchange);

  if (auto sent = send_all(socket.value(), control_request_text(port, token, method, path)); !sent) {
    return error("envio: " + error_text(sent));
  }
  auto response = receive_all(socket.value());
  if (!response) return error("leitura: " + error_text(response));

  const std::string& text = response.value();
  const auto header_end = text.find("\r\n\r\n");
  if (header_end == std::string::npos) return error("resposta inválida");
  const std::string_view line = status_line(std::string_view(text).substr(0, header_end));
  if (line.find(" 200") == std::string_view::npos) return error("resposta " + std::string(line));
  return text.substr(header_end + 4);
}

Status check_server_is_own(std::uint16_t port, ControlLimits limits) {
  auto socket = platform::connect_loopback(port, limits.connect);
  if (!socket) return error("sem conexão: " + error_text(socket));
  return platform::check_own_server(socket.value());
}

Result<ActivityCounts> query_activity(std::uint16_t port, std::string_view token, ControlLimits limits) {
  auto body = control_request(port, token, "GET", "/api/atividade", limits);
  if (!body) return body.failure();
  const auto ativos = extract_count(body.value(), "ativos");
  if (!ativos) return error("resposta inesperada");
  return ActivityCounts{*ativos, extract_count(body.value(), "naoSalvos").value_or(0)};
}

std::optional<std::uint32_t> extract_count(std::string_view body, std::string_view key) {
  const auto count =
      number_after_key(remove_unicode_whitespace(body), key, std::numeric_limits<std::uint32_t>::max());
  if (!count) return std::nullopt;
  return static_cast<std::uint32_t>(*count);
}

}  // namespace dorv
