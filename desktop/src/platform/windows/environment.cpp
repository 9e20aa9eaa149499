#include "platform/environment.h"

#include <vector>

#include "platform/windows/win32.h"

namespace dorv::platform {
namespace {

// Windows compares variable names without regard to case (Path and PATH are
// one variable), and only ASCII letters differ by case in practice.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The per-drive folders ("=C:=C:\\work") start with '=': the name runs to the
// next '=' after the first character.
bool entry_has_name(std::string_view entry, std::string_view name) {
  const std::size_t equals = entry.find('=', 1);
  return equals != std::string_view::npos && same_name(entry.substr(0, equals), name);
}

}  // namespace

std::optional<std::string> environment_variable(std::string_view name) {
  const std::wstring wide_name = win32::wide(name);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < buffer.size()) return win32::utf8(std::wstring_view(buffer.data(), length));
    buffer.resize(length);
  }
}

Environment Environment::current() {
  Environment environment;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return environment;
  for (const wchar_t* entry = block; *entry != L'\0';) {
    const std::wstring_view text(entry);
    environment.entries_.push_back(win32::utf8(text));
    entry += text.size() + 1;
  }
  FreeEnvironmentStringsW(block);
  return environment;
}

void Environment::set(std::string_view name, std::string_view value) {
  remove(name);
  entries_.push_back(std::string(name) + "=" + std::string(value));
}

void Environment::remove(std::string_view name) {
  std::erase_if(entries_, [&](const std::string& entry) { return entry_has_name(entry, name); });
}

std::optional<std::string> Environment::get(std::string_view name) const {
  for (const auto& entry : entries_) {
    if (entry_has_name(entry, name)) return entry.substr(entry.find('=', 1) + 1);
  }
  return std::nullopt;
}

}  // namespace dorv::platform
