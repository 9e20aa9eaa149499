// The shell's own minimal HTTP client for the local server: one request per
// connection, the token in a header, the whole answer read until the server
// closes the connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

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

// The response body when the status line carries " 200", or an error text.
Result<std::string> control_request(std::uint16_t port, std::string_view token, std::string_view method,
                                    std::string_view path, ControlLimits limits = {});

Result<ActivityCounts> query_activity(std::uint16_t port, std::string_view token, ControlLimits limits = {});

// Ok when the server listening on the port is the person's own (see
// platform/socket_peer.h); the error text says why not.
Status check_server_is_own(std::uint16_t port, ControlLimits limits = {});

// The bytes of a request, as control_request sends them.
std::string control_request_text(std::uint16_t port, std::string_view token, std::string_view method,
                                 std::string_view path);

// The count after the first `"key":` in `body`, whitespace ignored.
std::optional<std::uint32_t> extract_count(std::string_view body, std::string_view key);

}  // namespace dorv
