// A page of the shell's own origin, made afresh for every request: its nonce
// lives in both the body and the policy.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dorv::platform {

struct OwnPage {
  std::string body;
  std::string content_security_policy;  // the value of the response's header
  std::string mime_type;
};

// The page of the shell's own origin at a path, or nothing; asked on the UI
// thread for every request to that origin.
using OwnPageSource = std::optional<OwnPage> (*)(std::string_view path);

}  // namespace dorv::platform
