#include "platform/windows/window_size.h"

namespace dorv::platform {
namespace {

constexpr DWORD window_style = WS_OVERLAPPEDWINDOW;

// Looked up, not linked: systems before Windows 10 (1607) lack them.
template <class Function>
Function user32_function(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// The outer size, in physical pixels at `dpi`, of a window whose client
// area is `width` × `height` logical pixels.
SIZE outer_of(int width, int height, UINT dpi) {
  static const auto adjust_for_dpi =
      user32_function<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
  RECT frame{0, 0, MulDiv(width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
             MulDiv(height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
  if (adjust_for_dpi != nullptr) {
    adjust_for_dpi(&frame, window_style, FALSE, 0, dpi);
  } else {
    AdjustWindowRectEx(&frame, window_style, FALSE, 0);
  }
  return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

}  // namespace

UINT dpi_of(HWND window) {
  static const auto for_window = user32_function<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  if (for_window != nullptr) {
    if (const UINT dpi = for_window(window); dpi != 0) return dpi;
  }
  const HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

HWND make_main_window(const WindowSettings& settings, WNDPROC procedure) {
  static constexpr wchar_t window_class[] = L"DorvDesktopWindow";
  constexpr int icon_resource = 32512;
  static const bool registered = [procedure] {
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = procedure;
    description.hInstance = GetModuleHandleW(nullptr);
    description.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(icon_resource));
    description.hIconSm = description.hIcon;
    description.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    description.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    description.lpszClassName = window_class;
    return RegisterClassExW(&description) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(0, window_class, win32::wide(settings.title).c_str(), window_style, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

void size_window(HWND window, const WindowSettings& settings, UINT dpi) {
  const SIZE outer =
      outer_of(settings.width > 0 ? settings.width : 800, settings.height > 0 ? settings.height : 600, dpi);
  SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void limit_to_minimum(MINMAXINFO& limits, const WindowSettings& settings, UINT dpi) {
  const SIZE least = outer_of(settings.minimum_width, settings.minimum_height, dpi);
  limits.ptMinTrackSize.x = least.cx;
  limits.ptMinTrackSize.y = least.cy;
}

UINT follow_dpi_change(HWND window, WPARAM wparam, LPARAM lparam) {
  const auto* suggested = reinterpret_cast<const RECT*>(lparam);
  SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
               suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  return HIWORD(wparam);
}

}  // namespace dorv::platform
