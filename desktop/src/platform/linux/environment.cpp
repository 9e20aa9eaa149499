/*
 * Reads this process's environment, one variable by name or the whole list, and compares names
 * byte for byte.
 */
#include "platform/environment.h"

#include <cstdlib>

#include "common/text.h"

extern char** environ;

namespace dorv::platform {
bool same_variable_name(std::string_view a, std::string_view b) { return a == b; }

std::optional<std::string> environment_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  // A value that is not valid UTF-8 is reported as if the variable were unset.
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

Environment Environment::current() {
  Environment environment;
  // No UTF-8 check here: an entry that environment_variable would report as unset still goes into
  // the list.
  for (char** entry = environ; *entry != nullptr; ++entry) environment.entries_.emplace_back(*entry);
  return environment;
}

}  // namespace dorv::platform
