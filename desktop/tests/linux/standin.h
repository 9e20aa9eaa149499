// The stand-in local server on Linux: the Node.js fixture in
// fixtures/standin-app, told what to do through STANDIN_* variables.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "support/processes.h"

namespace dorv::testing {

// What the stand-in server is given to write, as its variables carry it.
inline std::string base64(std::string_view bytes) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += digits[(n >> shift) & 63];
  }
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += digits[(n >> 18) & 63];
    out += digits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

class StandinServer {
 public:
  StandinServer() = default;
  StandinServer(const StandinServer&) = delete;
  StandinServer& operator=(const StandinServer&) = delete;
  ~StandinServer() {
    for (const auto& name : set_) unsetenv(name.c_str());
  }

  // The application folder to launch.
  std::filesystem::path app() const { return std::filesystem::path(DORV_TEST_FIXTURES) / "standin-app"; }

  // Sets one of its variables for the life of this value.
  void set(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
    set_.push_back(name);
  }

  // The stand-in started directly, as a job starts a server.
  platform::Command command() const {
    platform::Command command;
    command.program = "node";
    command.arguments = {(app() / "src" / "backend" / "server.mjs").string()};
    return command;
  }

  // Makes it start and say nothing until it is ended.
  void sleeps() { set("STANDIN_THEN", "stay"); }

  // Makes its readiness line name `port`, whatever it was asked to use.
  void reports_port(int port) {
    set("STANDIN_STDOUT_B64", base64("{\"pronto\":true,\"porta\":" + std::to_string(port) + "}\n"));
  }

 private:
  std::vector<std::string> set_;
};

// How a process ended by its job reports its end.
constexpr platform::ExitCode ended_by_its_job = 128 + SIGKILL;

}  // namespace dorv::testing
