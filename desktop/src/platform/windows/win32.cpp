/*
 * Converts text between UTF-8 and UTF-16, words system error codes and finds the system folder,
 * letting Windows state the needed length or allocate the buffer itself.
 */
#include "platform/windows/win32.h"

#include <vector>

namespace dorv::platform::win32 {

std::wstring wide(std::string_view utf8_text) {
  if (utf8_text.empty()) return {};
  // The explicit size keeps a terminating zero out of the count: "abc" gives length 3. Empty text
  // has returned above, as the call fails on size 0.
  const int size = static_cast<int>(utf8_text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8_text.data(), size, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8_text.data(), size, text.data(), length);
  return text;
}

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, result.data(), length, nullptr, nullptr);
  return result;
}

std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return "erro do Windows " + std::to_string(code);
  std::wstring_view text(buffer, length);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  // Converted before LocalFree, because `text` is only a view into that buffer.
  std::string result = utf8(text);
  LocalFree(buffer);
  return result;
}

std::wstring system_folder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const UINT length = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length == 0) return L"C:\\Windows\\System32";
    // On success the length leaves out the terminator, so it is below the buffer size; otherwise
    // it is the size needed, terminator included, and the next pass fits.
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(length);
  }
}

}  // namespace dorv::platform::win32
