// The stand-in local server on Windows: standin_server.exe, built beside the
// test driver and named by DORV_NODE, told what to do through variables of
// this process that it inherits.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "support.h"

// After windows.h, which support.h brings.
#include <psapi.h>

namespace dorv::testing::standin_edition {

inline void set_variable(const std::string& name, const std::string& value) {
  SetEnvironmentVariableW(windows_test::wide(name).c_str(), windows_test::wide(value).c_str());
}
inline void unset_variable(const std::string& name) {
  SetEnvironmentVariableW(windows_test::wide(name).c_str(), nullptr);
}

inline std::filesystem::path program() { return windows_test::built_program("standin_server"); }

inline std::vector<std::pair<std::string, std::string>> variables() {
  return {{"DORV_NODE", utf8_of(program())}};
}

// The stand-in needs nothing in the application folder: any empty one will do.
inline std::filesystem::path app(const std::filesystem::path& scratch) { return scratch; }

inline platform::Command command() {
  platform::Command command;
  command.program = utf8_of(program());
  return command;
}

}  // namespace dorv::testing::standin_edition

namespace dorv::testing {

// How a process ended by its job reports its end.
constexpr platform::ExitCode ended_by_its_job = 1;

inline bool process_gone(long pid) { return !windows_test::still_running(static_cast<DWORD>(pid)); }

// Waits, within a generous bound, for the process to end.
inline bool process_ends(const std::string& pid_text,
                         std::chrono::milliseconds within = std::chrono::seconds(5)) {
  return !pid_text.empty() && windows_test::ends_within(static_cast<DWORD>(std::stoul(pid_text)), within);
}

// The calling process's working set.
inline long resident_kib() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<long>(counters.WorkingSetSize / 1024);
}

}  // namespace dorv::testing
