// The main window, and its sizes at its monitor's scale: the program declares
// per-monitor awareness (shell.cpp), so every size the settings give in
// logical pixels is scaled here by the window's own dots per inch, and a
// change of scale (another monitor, another setting) is followed.
#pragma once

// windows.h before every other system header.
#include "platform/windows/win32.h"

#include "platform/shell.h"

namespace dorv::platform {

// The window's dots per inch: the monitor's for a program aware of each
// monitor's, else the system's.
UINT dpi_of(HWND window);

// The main window, titled as the settings say and not yet shown, whose
// messages go to `procedure`; nothing (with the system's last error) when
// it could not be made.
HWND make_main_window(const WindowSettings& settings, WNDPROC procedure);

// Sizes a new window as the settings say at its `dpi`.
void size_window(HWND window, const WindowSettings& settings, UINT dpi);

// The settings' smallest size at `dpi`, for WM_GETMINMAXINFO.
void limit_to_minimum(MINMAXINFO& limits, const WindowSettings& settings, UINT dpi);

// WM_DPICHANGED: the window takes the size Windows suggests, which keeps its
// logical size there; the new dots per inch.
UINT follow_dpi_change(HWND window, WPARAM wparam, LPARAM lparam);

}  // namespace dorv::platform
