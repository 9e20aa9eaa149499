// What every Windows service of the platform layer shares: text crossing
// between the program's UTF-8 and the system's UTF-16, the system's
// description of an error code, and ownership of a kernel handle.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace dorv::platform::win32 {

std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view text);

// The system's own description of a Win32 error code, in UTF-8, without the
// line break FormatMessage ends it with.
std::string error_text(DWORD code);
inline std::string last_error_text() { return error_text(GetLastError()); }

// A kernel handle closed on every path. Some calls give NULL on failure and
// others INVALID_HANDLE_VALUE: both count as no handle.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE native) : native_(native) {}
  Handle(Handle&& other) noexcept : native_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      close();
      native_ = other.release();
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }

  bool valid() const { return native_ != nullptr && native_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return native_; }
  HANDLE release() {
    HANDLE native = native_;
    native_ = nullptr;
    return native;
  }
  void close() {
    if (valid()) CloseHandle(native_);
    native_ = nullptr;
  }

 private:
  HANDLE native_ = nullptr;
};

// The folder Windows keeps its own programs in (System32), where "reg" and
// "cmd" are taken from.
std::wstring system_folder();

}  // namespace dorv::platform::win32
