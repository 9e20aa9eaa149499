// The system's description of an errno value.
#pragma once

#include <cstring>
#include <string>

namespace dorv::platform {

inline std::string errno_text(int code) {
  char buffer[256];
  return std::string(strerror_r(code, buffer, sizeof buffer));
}

}  // namespace dorv::platform
