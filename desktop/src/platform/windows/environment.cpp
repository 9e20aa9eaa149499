#include "platform/environment.h"

#include <vector>

#include "platform/windows/win32.h"

namespace dorv::platform {

// Windows compares variable names without regard to case (Path and PATH are
// one variable); only ASCII letters differ by case in practice.
bool same_variable_name(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string> environment_variable(std::string_view name) {
  const std::wstring wide_name = win32::wide(name);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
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

}  // namespace dorv::platform
