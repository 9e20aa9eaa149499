// The shell's own minimal HTTP client for the local server: one request per
// connection, the token in a header, the answer read until the server
// closes the connection, keeping only what the shell judges it by.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/text_stream.h"

namespace dorv {

struct ActivityCounts {
  std::uint32_t ativos = 0;  // conversations still running
  std::uint32_t naoSalvos = 0;  // files with unsaved changes
};

// How long a request may take: to connect, then for each send and receive.
struct ControlLimits {
  std::chrono::milliseconds connect{2000};
  std::chrono::milliseconds exchange{3000};
};

// What the shell takes from the body of a 200 answer: the counts of an
// activity answer, each after the first `"key":` once white space is gone.
struct ControlAnswer {
  std::optional<std::uint32_t> ativos;
  std::optional<std::uint32_t> naoSalvos;
};

// Reads an answer as it arrives and keeps, however long the answer, only
// what the shell judges it by: whether it is valid UTF-8, where its header
// ends, whether its status line carries " 200" (and the line's start, for
// the error text), and the body's counts.
class ControlAnswerReader {
 public:
  // The most of the status line an error text carries.
  static constexpr std::size_t status_line_kept = 1024;

  void feed(std::string_view bytes);
  // Once the answer has ended: the body's counts when the status line
  // carries " 200", or the error text.
  Result<ControlAnswer> finish();

 private:
  void take(std::string_view characters, bool white_space);
  void follow_status_line(std::string_view characters);
  void keep_in_status_line(std::string_view characters);
  void take_in_body(std::string_view characters, bool white_space);

  Utf8Reader text_;
  TextSighting header_end_{"\r\n\r\n"};
  bool status_line_ended_ = false;
  TextSighting status_200_{" 200"};
  std::string status_line_;  // its first status_line_kept bytes at most, whole characters
  bool status_line_cut_ = false;
  NumberAfterMarker ativos_{"\"ativos\":", std::numeric_limits<std::uint32_t>::max()};
  NumberAfterMarker nao_salvos_{"\"naoSalvos\":", std::numeric_limits<std::uint32_t>::max()};
};

// The body's counts when the status line carries " 200", or an error text
// (whose status line may be cut short).
Result<ControlAnswer> control_request(std::uint16_t port, std::string_view token, std::string_view method,
                                      std::string_view path, ControlLimits limits = {});

Result<ActivityCounts> query_activity(std::uint16_t port, std::string_view token, ControlLimits limits = {});

// Ok when the server listening on the port is the person's own (see
// platform/socket_peer.h); the error text says why not.
Status check_server_is_own(std::uint16_t port, ControlLimits limits = {});

// The bytes of a request, as control_request sends them.
std::string control_request_text(std::uint16_t port, std::string_view token, std::string_view method,
                                 std::string_view path);

// The count after the first `"key":` in `body`, white space ignored, as an
// answer's reader finds it.
std::optional<std::uint32_t> extract_count(std::string_view body, std::string_view key);

}  // namespace dorv
