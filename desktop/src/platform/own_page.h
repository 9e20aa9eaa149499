// A page of the shell's own origin, made afresh for every request: its nonce
// lives in both the body and the policy.
#pragma once

#include <string>

namespace dorv::platform {

struct OwnPage {
  std::string body;
  std::string content_security_policy;  // the value of the response's header
  std::string mime_type;
};

}  // namespace dorv::platform
