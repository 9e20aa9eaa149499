#include "platform/second_instance.h"

#include <cstdio>
#include <utility>

namespace dorv::platform::second_instance {
namespace {

void append_number(std::string& out, std::uint32_t number) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((number >> shift) & 0xff);
}

std::uint32_t number_at(const char* bytes) {
  std::uint32_t number = 0;
  for (int index = 3; index >= 0; --index) {
    number = (number << 8) | static_cast<unsigned char>(bytes[index]);
  }
  return number;
}

void append_text(std::string& out, std::string_view text) {
  append_number(out, static_cast<std::uint32_t>(text.size()));
  out += text;
}

// Reads a received body; every length is checked against what is left
// before it is trusted.
class BodyReader {
 public:
  explicit BodyReader(std::string_view bytes) : rest_(bytes) {}

  std::optional<std::uint32_t> number() {
    if (rest_.size() < 4) return std::nullopt;
    const std::uint32_t value = number_at(rest_.data());
    rest_.remove_prefix(4);
    return value;
  }

  std::optional<std::string> text() {
    const auto size = number();
    if (!size || *size > rest_.size()) return std::nullopt;
    std::string value(rest_.substr(0, *size));
    rest_.remove_prefix(*size);
    return value;
  }

  bool at_end() const { return rest_.empty(); }
  std::size_t left() const { return rest_.size(); }

 private:
  std::string_view rest_;
};

}  // namespace

Result<std::string> encode(const SecondInstance& start) {
  std::string body;
  append_number(body, static_cast<std::uint32_t>(start.arguments.size()));
  for (const auto& argument : start.arguments) append_text(body, argument);
  append_text(body, start.working_folder);
  append_text(body, start.activation_token);
  if (body.size() > max_body_bytes) return error("a linha de comando é longa demais");
  std::string message;
  append_number(message, static_cast<std::uint32_t>(body.size()));
  return message + body;
}

std::optional<std::uint32_t> body_size(std::span<const char, header_bytes> header) {
  const std::uint32_t size = number_at(header.data());
  if (size > max_body_bytes) return std::nullopt;
  return size;
}

std::optional<SecondInstance> decode_body(std::string_view body) {
  BodyReader reader(body);
  const auto count = reader.number();
  // Each argument takes at least its 4-byte length.
  if (!count || *count > reader.left() / 4) return std::nullopt;
  SecondInstance start;
  for (std::uint32_t index = 0; index < *count; ++index) {
    auto argument = reader.text();
    if (!argument) return std::nullopt;
    start.arguments.push_back(std::move(*argument));
  }
  auto folder = reader.text();
  auto token = reader.text();
  if (!folder || !token || !reader.at_end()) return std::nullopt;
  start.working_folder = std::move(*folder);
  start.activation_token = std::move(*token);
  return start;
}

void report(std::string_view text) {
  std::fprintf(stderr, "dorv: instância única: %.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace dorv::platform::second_instance
