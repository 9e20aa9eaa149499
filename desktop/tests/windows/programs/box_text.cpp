// Prints what the program's message box says, as a person reads it: the
// texts of each visible dialog with the given title, one per line (UTF-8).
// Ends with 1 when there is no such dialog, or it says nothing.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/windows/win32.h"

namespace {

struct Search {
  std::wstring title;
  std::vector<std::string> texts;
};

// Asked of the window itself: the box belongs to another process, whose
// texts GetWindowTextW does not read.
std::wstring text_of(HWND window) {
  wchar_t text[4096] = {};
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, sizeof text / sizeof text[0], reinterpret_cast<LPARAM>(text),
                           SMTO_ABORTIFHUNG, 5000, &length)) {
    return {};
  }
  return std::wstring(text, length);
}

std::wstring class_of(HWND window) {
  wchar_t name[256] = {};
  const int length = GetClassNameW(window, name, sizeof name / sizeof name[0]);
  return std::wstring(name, length > 0 ? static_cast<size_t>(length) : 0);
}

BOOL CALLBACK take_text(HWND control, LPARAM search) {
  if (class_of(control) != L"Static") return TRUE;
  const std::wstring text = text_of(control);
  if (!text.empty()) reinterpret_cast<Search*>(search)->texts.push_back(dorv::platform::win32::utf8(text));
  return TRUE;
}

BOOL CALLBACK look_at(HWND window, LPARAM search) {
  if (IsWindowVisible(window) && class_of(window) == L"#32770" &&
      text_of(window) == reinterpret_cast<Search*>(search)->title) {
    EnumChildWindows(window, &take_text, search);
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: box_text TITLE\n", stderr);
    return 2;
  }
  Search search{dorv::platform::win32::wide(argv[1]), {}};
  EnumWindows(&look_at, reinterpret_cast<LPARAM>(&search));
  for (const auto& text : search.texts) std::printf("%s\n", text.c_str());
  return search.texts.empty() ? 1 : 0;
}
