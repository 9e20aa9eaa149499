// The stand-in local server on Windows: standin_server.exe, built beside the
// test driver and named by DORV_NODE, told what to do through STANDIN_*
// variables.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support.h"

namespace dorv::testing {

class StandinServer {
 public:
  StandinServer() { set("DORV_NODE", utf8_of(windows_test::built_program("standin_server"))); }

  // The application folder to launch; the stand-in needs nothing in it.
  std::filesystem::path app() const { return app_.path(); }

  // Sets one of its variables for the life of this value.
  void set(const std::string& name, const std::string& value) {
    set_.push_back(std::make_unique<windows_test::ScopedVariable>(name, value));
  }

  // The stand-in started directly, as a job starts a server.
  platform::Command command() const {
    platform::Command command;
    command.program = utf8_of(windows_test::built_program("standin_server"));
    return command;
  }

  // Makes it start and say nothing until it is ended.
  void sleeps() { set("STANDIN_MODE", "sleep"); }

  // Makes its readiness line name `port`, whatever it listens on.
  void reports_port(int port) { set("STANDIN_REPORT_PORT", std::to_string(port)); }

 private:
  TempFolder app_;
  std::vector<std::unique_ptr<windows_test::ScopedVariable>> set_;
};

// How a process ended by its job reports its end.
constexpr platform::ExitCode ended_by_its_job = 1;

inline bool process_gone(long pid) { return !windows_test::still_running(static_cast<DWORD>(pid)); }

// Waits, within a generous bound, for the process to end.
inline bool process_ends(const std::string& pid_text,
                         std::chrono::milliseconds within = std::chrono::seconds(5)) {
  return !pid_text.empty() && windows_test::ends_within(static_cast<DWORD>(std::stoul(pid_text)), within);
}

}  // namespace dorv::testing
