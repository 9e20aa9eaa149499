// The process environment, read and edited the way the platform defines
// variable names (case-sensitive here, case-insensitive on Windows).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv::platform {

// The variable's value, when it is set and its value is valid Unicode.
std::optional<std::string> environment_variable(std::string_view name);

// True when two variable names name the same variable, the platform's way
// (Windows ignores case, Linux does not).
bool same_variable_name(std::string_view a, std::string_view b);

// A copy of an environment, edited before it is handed to a child.
class Environment {
 public:
  static Environment current();

  void set(std::string_view name, std::string_view value);
  void remove(std::string_view name);
  std::optional<std::string> get(std::string_view name) const;
  const std::vector<std::string>& entries() const { return entries_; }  // "NAME=value"

 private:
  std::vector<std::string> entries_;
};

}  // namespace dorv::platform
