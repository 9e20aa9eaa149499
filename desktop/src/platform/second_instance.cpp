#include "platform/second_instance.h"

#include <cstdio>
#include <utility>

#include "common/message_bytes.h"

namespace dorv::platform::second_instance {

Result<std::string> encode(const SecondInstance& start) {
  MessageWriter body;
  body.texts(start.arguments).text(start.working_folder).text(start.activation_token);
  if (body.bytes().size() > max_body_bytes) return error("a linha de comando é longa demais");
  MessageWriter message;
  message.number(static_cast<std::uint32_t>(body.bytes().size()));
  return message.bytes() + body.bytes();
}

std::optional<std::uint32_t> body_size(std::span<const char, header_bytes> header) {
  const auto size = MessageReader(header).number32();
  if (!size || *size > max_body_bytes) return std::nullopt;
  return size;
}

std::optional<SecondInstance> decode_body(std::string_view body) {
  MessageReader reader(body);
  auto arguments = reader.texts();
  auto folder = reader.text();
  auto token = reader.text();
  if (!arguments || !folder || !token || !reader.at_end()) return std::nullopt;
  return SecondInstance{
      .arguments = std::move(*arguments),
      .working_folder = std::move(*folder),
      .activation_token = std::move(*token),
  };
}

void report(std::string_view text) {
  std::fprintf(stderr, "dorv: instância única: %.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace dorv::platform::second_instance
