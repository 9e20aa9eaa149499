// A broken internal assumption ends the process at once: a report on
// standard error (which may lead nowhere), no unwinding, no clean-up, no
// dialog.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace dorv {

[[noreturn]] inline void broken_assumption(std::string_view report) {
  std::fprintf(stderr, "dorv: %.*s\n", static_cast<int>(report.size()), report.data());
  std::abort();
}

}  // namespace dorv
