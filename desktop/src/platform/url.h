// Absolute URLs, parsed by the platform's own parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace dorv::platform {

struct Url {
  std::string text;  // as given
  std::string scheme;  // lower case
  std::string host;  // textual form; empty when there is none
  std::optional<std::uint16_t> port;  // only when written out
};

// Error text: the parser's description of the problem.
Result<Url> parse_url(std::string_view text);

// True when the host of an address written "scheme://..." holds what no web
// engine ever hands over in a host: an escape, ';', white space or a control
// character. Both editions' parsers refuse such addresses.
bool host_written_oddly(std::string_view text);

// "scheme://host[:port]/" of an address, read as parse_url reads it: the
// root page of the server that shows it. Nothing for an address without a
// host.
std::optional<std::string> server_root(std::string_view address);

}  // namespace dorv::platform
