// The stand-in local server, told what to do through STANDIN_* variables
// that it inherits. Both editions' stand-ins (a Node.js fixture on Linux, a
// small Windows program under Wine) understand the same variables:
//   STANDIN_STDOUT_B64     bytes to write on standard output, base64; without
//                          it the Windows stand-in reports a port of its own
//                          and answers the control requests
//   STANDIN_STDERR         text to write on standard error
//   STANDIN_PID_OUT        file to receive its process id
//   STANDIN_ENV_OUT        file to receive what it was started with, one
//                          "name=value" line each: cwd, argument, pid and
//                          every DORV_* variable
//   STANDIN_CHILD_PID_OUT  file to receive the id of a long-lived process it
//                          starts
//   STANDIN_FLOOD_MB       after its output, this many MiB without a line feed
//   STANDIN_THEN           "stay" (the default) or "exit:N"
// Each edition's standin_edition.h says how a variable is set, where the
// stand-in is and how a process ended by its job reports its end.
#pragma once

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "platform/process.h"
#include "standin_edition.h"
#include "support/temp_folder.h"

namespace dorv::testing {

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

inline std::string readiness_line(int port) {
  return "{\"pronto\":true,\"porta\":" + std::to_string(port) + "}\n";
}

class StandinServer {
 public:
  StandinServer() {
    for (const auto& [name, value] : standin_edition::variables()) set(name, value);
  }
  StandinServer(const StandinServer&) = delete;
  StandinServer& operator=(const StandinServer&) = delete;
  ~StandinServer() {
    for (const auto& name : set_) standin_edition::unset_variable(name);
  }

  // The application folder to launch.
  std::filesystem::path app() const { return standin_edition::app(scratch_.path()); }

  // The stand-in started directly, as a job starts a server.
  platform::Command command() const { return standin_edition::command(); }

  // Sets one of its variables for the life of this value.
  void set(const std::string& name, const std::string& value) {
    standin_edition::set_variable(name, value);
    set_.push_back(name);
  }

  void writes(std::string_view output) { set("STANDIN_STDOUT_B64", base64(output)); }
  void writes_errors(const std::string& text) { set("STANDIN_STDERR", text); }
  void then_exits(int code) { set("STANDIN_THEN", "exit:" + std::to_string(code)); }
  void records_pid(const std::filesystem::path& file) { set("STANDIN_PID_OUT", utf8_of(file)); }
  void records_start(const std::filesystem::path& file) { set("STANDIN_ENV_OUT", utf8_of(file)); }
  void leaves_a_child(const std::filesystem::path& pid_file) {
    set("STANDIN_CHILD_PID_OUT", utf8_of(pid_file));
  }
  void floods(int mebibytes) { set("STANDIN_FLOOD_MB", std::to_string(mebibytes)); }

  // Makes it start and say nothing until it is ended.
  void sleeps() { writes(""); }

  // Makes its readiness line name `port`, whatever it was asked to use.
  void reports_port(int port) { writes(readiness_line(port)); }

 private:
  TempFolder scratch_;
  std::vector<std::string> set_;
};

// What a stand-in told to record its start wrote, by name.
inline std::map<std::string, std::string> recorded_start(const std::filesystem::path& file) {
  std::map<std::string, std::string> values;
  std::istringstream lines(read_file(file));
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

}  // namespace dorv::testing
