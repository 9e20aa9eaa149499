// The stand-in local server on Linux: Node.js running fixtures/standin-app,
// told what to do through variables of this process that it inherits.
#pragma once

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "support/processes.h"

namespace dorv::testing::standin_edition {

inline void set_variable(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}
inline void unset_variable(const std::string& name) { unsetenv(name.c_str()); }

// Node.js is found on the PATH, as the program finds it: nothing to set.
inline std::vector<std::pair<std::string, std::string>> variables() { return {}; }

inline std::filesystem::path app(const std::filesystem::path&) {
  return std::filesystem::path(DORV_TEST_FIXTURES) / "standin-app";
}

inline platform::Command command() {
  platform::Command command;
  command.program = "node";
  command.arguments = {(app({}) / "src" / "backend" / "server.mjs").string()};
  return command;
}

}  // namespace dorv::testing::standin_edition

namespace dorv::testing {

// How a process ended by its job reports its end.
constexpr platform::ExitCode ended_by_its_job = 128 + SIGKILL;

}  // namespace dorv::testing
