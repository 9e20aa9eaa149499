// The editing of an environment copy, the same on every platform; only how
// names compare differs (same_variable_name).
#include "platform/environment.h"

namespace dorv::platform {
namespace {

// The name runs to the first '=' after the first character: Windows keeps
// per-drive folders in entries such as "=C:=C:\\work".
std::optional<std::size_t> value_start(std::string_view entry, std::string_view name) {
  const std::size_t equals = entry.find('=', 1);
  if (equals == std::string_view::npos || !same_variable_name(entry.substr(0, equals), name))
    return std::nullopt;
  return equals + 1;
}

}  // namespace

void Environment::set(std::string_view name, std::string_view value) {
  remove(name);
  entries_.push_back(std::string(name) + "=" + std::string(value));
}

void Environment::remove(std::string_view name) {
  std::erase_if(entries_, [&](const std::string& entry) { return value_start(entry, name).has_value(); });
}

std::optional<std::string> Environment::get(std::string_view name) const {
  for (const auto& entry : entries_) {
    if (const auto start = value_start(entry, name)) return entry.substr(*start);
  }
  return std::nullopt;
}

}  // namespace dorv::platform
