// What the browser itself does in the stand-in, beside the program's calls:
// the page's own window, which holds the keyboard focus (GotFocus,
// LostFocus) and takes what the person types and the wheel; the zoom, the
// person's and the program's (ZoomFactor, ZoomFactorChanged); and the
// browser's action for a key let through to it (zoom, find, print).
#include "web_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <utility>

#include "platform/windows/win32.h"

namespace dorv::standin {
namespace {

constexpr wchar_t page_class[] = L"DorvStandinPage";

// The browser's zoom levels, as its zoom menu lists them; its supported
// range is theirs.
constexpr double zoom_levels[] = {0.25, 1.0 / 3, 0.5,  2.0 / 3, 0.75, 0.8, 0.9, 1.0, 1.1,
                                  1.25, 1.5,     1.75, 2.0,     2.5,  3.0, 4.0, 5.0};
constexpr double least_zoom = zoom_levels[0];
constexpr double most_zoom = zoom_levels[std::size(zoom_levels) - 1];

bool same_zoom(double one, double other) { return std::fabs(one - other) < 1e-6; }

HMODULE this_module() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&this_module), &self);
  return self;
}

Controller* controller_of(HWND window) {
  return reinterpret_cast<Controller*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK page_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if (Controller* controller = controller_of(window)) controller->focus_changed(message == WM_SETFOCUS);
      return 0;
    // A character typed reaches the page.
    case WM_CHAR: {
      const wchar_t typed[2] = {static_cast<wchar_t>(wparam), L'\0'};
      record("page_typed " + escaped(std::wstring_view(typed, 1)));
      return 0;
    }
    // IsZoomControlEnabled: the person zooms with Ctrl and the wheel.
    case WM_MOUSEWHEEL:
      if ((GET_KEYSTATE_WPARAM(wparam) & MK_CONTROL) == 0) return 0;
      if (Controller* controller = controller_of(window))
        controller->wheel_zoom(GET_WHEEL_DELTA_WPARAM(wparam) > 0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

std::string zoom_text(double factor) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", factor);
  return text;
}

// ---- the page's window and its focus ------------------------------------------------

HWND Controller::make_page_window() {
  static const bool registered = [] {
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = &page_procedure;
    description.hInstance = this_module();
    description.lpszClassName = page_class;
    return RegisterClassExW(&description) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  if (!registered) record("page_window_failed " + platform::win32::last_error_text());
  const HWND page = CreateWindowExW(0, page_class, L"", WS_CHILD | WS_VISIBLE, bounds_.left, bounds_.top,
                                    bounds_.right - bounds_.left, bounds_.bottom - bounds_.top, parent_,
                                    nullptr, this_module(), nullptr);
  if (page != nullptr) SetWindowLongPtrW(page, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return page;
}

// GotFocus "runs when WebView has focus", LostFocus when it loses it.
void Controller::focus_changed(bool got) {
  if (closed_) return;
  const ComRef<Controller> keep = ComRef<Controller>::share(this);
  const auto listening = got ? got_focus_ : lost_focus_;
  for (const auto& [token, handler] : listening) {
    if (closed_) return;
    handler->Invoke(this, nullptr);
  }
  record(std::string("web_view_focus ") + (got ? "got" : "lost"));
}

// Later, once the restore's own messages are through: the page loses the
// focus (LostFocus) and the parent window gets it (WM_SETFOCUS), where the
// host can move it back with MoveFocus.
void Controller::track_focus_after_restore() {
  const ComRef<Controller> self = ComRef<Controller>::share(this);
  post_to_ui([self] {
    if (self->closed_ || !self->visible_ || GetActiveWindow() != self->parent_) return;
    record("focus_to_parent");
    SetFocus(self->parent_);
  });
}

HRESULT STDMETHODCALLTYPE Controller::add_GotFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                                   EventRegistrationToken* token) {
  return add_to(got_focus_, "GotFocus", handler, token);
}
HRESULT STDMETHODCALLTYPE Controller::remove_GotFocus(EventRegistrationToken token) {
  return remove_from(got_focus_, "GotFocus", token);
}
HRESULT STDMETHODCALLTYPE Controller::add_LostFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                                    EventRegistrationToken* token) {
  return add_to(lost_focus_, "LostFocus", handler, token);
}
HRESULT STDMETHODCALLTYPE Controller::remove_LostFocus(EventRegistrationToken token) {
  return remove_from(lost_focus_, "LostFocus", token);
}

// ---- the zoom ----------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE Controller::get_ZoomFactor(double* factor) {
  if (HRESULT refused = refuse_if_closed("get_ZoomFactor"); FAILED(refused)) return refused;
  return give_value(zoom_, factor);
}

// "A zoom factor that is applied by the host … becomes the new default zoom
// for the WebView"; no ZoomFactorChanged, unless the factor was out of the
// supported range: then the event tells of the factor applied, which the
// property reports only from then on.
HRESULT STDMETHODCALLTYPE Controller::put_ZoomFactor(double factor) {
  if (HRESULT refused = refuse_if_closed("put_ZoomFactor"); FAILED(refused)) return refused;
  if (!(factor > 0)) return E_INVALIDARG;
  record("put_zoom " + zoom_text(factor));
  if (factor >= least_zoom && factor <= most_zoom) {
    zoom_ = default_zoom_ = factor;
    return S_OK;
  }
  const double applied = factor < least_zoom ? least_zoom : most_zoom;
  default_zoom_ = applied;
  const ComRef<Controller> self = ComRef<Controller>::share(this);
  post_to_ui([self, applied] {
    if (!self->closed_) self->change_zoom(applied, "normalized");
  });
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::add_ZoomFactorChanged(
    ICoreWebView2ZoomFactorChangedEventHandler* handler, EventRegistrationToken* token) {
  return add_to(zoom_factor_changed_, "ZoomFactorChanged", handler, token);
}
HRESULT STDMETHODCALLTYPE Controller::remove_ZoomFactorChanged(EventRegistrationToken token) {
  return remove_from(zoom_factor_changed_, "ZoomFactorChanged", token);
}

void Controller::zoom_step(int direction, const char* by) {
  if (!view_->zoom_control()) return;
  double next = zoom_;
  if (direction > 0) {
    for (const double level : zoom_levels) {
      if (level > zoom_ && !same_zoom(level, zoom_)) {
        next = level;
        break;
      }
    }
  } else {
    for (auto level = std::rbegin(zoom_levels); level != std::rend(zoom_levels); ++level) {
      if (*level < zoom_ && !same_zoom(*level, zoom_)) {
        next = *level;
        break;
      }
    }
  }
  // At the end of the range nothing changes, and nothing is told.
  if (!same_zoom(next, zoom_)) change_zoom(next, by);
}

void Controller::wheel_zoom(bool in) {
  if (closed_ || !view_->zoom_control()) return;
  record(std::string("browser_action ") + (in ? "zoom_in" : "zoom_out") + " wheel");
  zoom_step(in ? 1 : -1, "person");
}

// "Any user applied zoom is only for the current page and is reset on a
// navigation": to the default, right after ContentLoading.
void Controller::content_loading() {
  if (!closed_ && !same_zoom(zoom_, default_zoom_)) change_zoom(default_zoom_, "navigation");
}

void Controller::change_zoom(double factor, const char* by) {
  zoom_ = factor;
  const ComRef<Controller> keep = ComRef<Controller>::share(this);
  const auto listening = zoom_factor_changed_;
  for (const auto& [token, handler] : listening) {
    if (closed_) return;
    handler->Invoke(this, nullptr);
  }
  record("zoom_factor_changed " + zoom_text(factor) + " by=" + by);
}

// ---- the browser's keys ----------------------------------------------------------

void Controller::browser_action(const KeyPress& press) {
  const auto act = [](const char* what) { record(std::string("browser_action ") + what); };
  if (press.ctrl && !press.alt) {
    switch (press.key) {
      case VK_OEM_PLUS:
      case VK_ADD:
        if (!view_->zoom_control()) return;
        act("zoom_in");
        return zoom_step(1, "person");
      case VK_OEM_MINUS:
      case VK_SUBTRACT:
        if (!view_->zoom_control()) return;
        act("zoom_out");
        return zoom_step(-1, "person");
      // "the zoom factor WebView is returned to when the user chooses Ctrl+0"
      case '0':
      case VK_NUMPAD0:
        if (!view_->zoom_control()) return;
        act("zoom_reset");
        if (!same_zoom(zoom_, default_zoom_)) change_zoom(default_zoom_, "person");
        return;
      case 'F':
        if (!press.shift) act("find");
        return;
      case 'P':
        if (!press.shift) act("print");
        return;
      default:
        return;
    }
  }
  if (press.key == VK_F3 && !press.ctrl && !press.alt) act(press.shift ? "find_previous" : "find_next");
}

// ---- the handlers ------------------------------------------------------------------

template <class Handler>
HRESULT Controller::add_to(Handlers<Handler>& handlers, const char* event, Handler* handler,
                           EventRegistrationToken* token) {
  if (HRESULT refused = refuse_if_closed(std::string("add_") + event); FAILED(refused)) return refused;
  const HRESULT added = add_handler(handlers, last_token_, handler, token);
  if (SUCCEEDED(added)) record(std::string("add_handler ") + event);
  return added;
}

template <class Handler>
HRESULT Controller::remove_from(Handlers<Handler>& handlers, const char* event,
                                EventRegistrationToken token) {
  const auto handler = take_handler(handlers, token);  // let go of after the record
  if (handler.get() == nullptr) return S_OK;
  record(std::string("remove_handler ") + event);
  return S_OK;
}

void Controller::let_go_of_browser_handlers() {
  std::exchange(zoom_factor_changed_, {});
  std::exchange(got_focus_, {});
  std::exchange(lost_focus_, {});
}

}  // namespace dorv::standin
