#include "platform/file.h"

#include "platform/windows/win32.h"

namespace dorv::platform {
namespace {

HANDLE handle_of(const File& file) { return reinterpret_cast<HANDLE>(file.native()); }

}  // namespace

void File::close() {
  if (valid()) CloseHandle(reinterpret_cast<HANDLE>(release()));
}

// Neither end is inheritable: a child gets only the handles that its start
// lists by name, never whatever else happens to be open.
Result<Pipe> make_pipe(std::size_t buffer_size) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  const DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer_size, MAXDWORD));
  if (!CreatePipe(&read_end, &write_end, nullptr, size)) return error(win32::last_error_text());
  return Pipe{File(reinterpret_cast<File::Native>(read_end)),
              File(reinterpret_cast<File::Native>(write_end))};
}

Result<File> open_null_device() {
  HANDLE device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return error(win32::last_error_text());
  return File(reinterpret_cast<File::Native>(device));
}

// Shared for reading, writing and deleting, so that the user can read the log
// or remove it while the server still writes to it.
Result<File> create_truncated(const std::filesystem::path& path) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return error(win32::last_error_text());
  return File(reinterpret_cast<File::Native>(file));
}

// The user's local application data is the user's alone already, and what is
// made in it inherits that.
Status create_private_folders(const std::filesystem::path& folder) {
  std::error_code failure;
  std::filesystem::create_directories(folder, failure);
  if (failure) return error(failure.message());
  return Ok{};
}

Result<std::size_t> read_some(File& file, std::span<char> buffer) {
  DWORD count = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
  if (ReadFile(handle_of(file), buffer.data(), wanted, &count, nullptr))
    return static_cast<std::size_t>(count);
  // The writer closing its end is how a pipe ends on Windows.
  const DWORD failure = GetLastError();
  if (failure == ERROR_BROKEN_PIPE) return std::size_t{0};
  return error(win32::error_text(failure));
}

Status discard_to_end(File& file) { return discard_by_reading(file); }

}  // namespace dorv::platform
