#include "platform/windows/web_view.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/page_dialogs.h"
#include "platform/page_isolation.h"
#include "platform/session_renewal.h"
#include "platform/thread.h"
#include "platform/url.h"
#include "platform/window_policy.h"
#include "platform/windows/com.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/downloads.h"
#include "platform/windows/own_origin.h"
#include "platform/windows/session_end.h"
#include "platform/windows/webview2.h"
#include "platform/windows/win32.h"
#include "platform/windows/zoom.h"

namespace dorv::platform {
namespace {

constexpr wchar_t window_class[] = L"DorvDesktopWindow";
constexpr UINT reply_arrived = WM_APP + 10;  // wParam: what it answers; lParam: a heap Reply
constexpr UINT rebuild_view = WM_APP + 11;
constexpr int icon_resource = 32512;

// Looked up, not linked: systems before Windows 10 (1607) lack them.
template <class Function>
Function user32_function(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// The window's dots per inch: the monitor's for a program aware of each
// monitor's, else the system's.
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

// The outer size, in physical pixels at `dpi`, of a window whose client
// area is `width` × `height` logical pixels.
SIZE outer_of(int width, int height, DWORD style, UINT dpi) {
  static const auto adjust_for_dpi =
      user32_function<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
  RECT frame{0, 0, MulDiv(width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
             MulDiv(height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
  if (adjust_for_dpi != nullptr) {
    adjust_for_dpi(&frame, style, FALSE, 0, dpi);
  } else {
    AdjustWindowRectEx(&frame, style, FALSE, 0);
  }
  return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

}  // namespace

struct WebViewWindow::State {
  WindowSettings settings;
  Hooks hooks;
  HWND window = nullptr;
  ComPointer<ICoreWebView2Environment> environment;
  ComPointer<ICoreWebView2Environment5> watched_environment;  // told of its browser's end
  EventRegistrationToken browser_exit_token{};
  ComPointer<ICoreWebView2Controller> controller;
  ComPointer<ICoreWebView2> view;
  std::function<void()> on_close_request;
  // The page's check before the window closes, while its outcome is awaited,
  // and whether its navigation may still start (to be stopped there).
  std::shared_ptr<LeaveCheck> leave_check;
  bool close_check_navigating = false;
  bool loading = false;
  UINT dpi = USER_DEFAULT_SCREEN_DPI;  // the window's, once it exists
  bool environment_renewed = false;
  // The last navigation failed (the server was down): the page is the
  // runtime's error page, at an address of the runtime's own.
  bool on_error_page = false;
  std::string renewal_entry;  // the latest launch's entry address, for the error page
  std::vector<std::string> held_scripts;
  bool closing = false;  // close() under way: the window goes without a word

  // What the person was asked aside for the page, on a thread of its own
  // (the Save As dialog, the leave-page question), and what to do with the
  // reply on this thread. The asking thread holds none of the runtime's
  // objects: it knows only the number of its question.
  std::map<unsigned, std::function<void(Reply)>> awaiting;
  unsigned last_question = 0;

  // ---- the window ----------------------------------------------------------------

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (state != nullptr) {
      if (auto handled = state->on_message(message, wparam, lparam)) return *handled;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  std::optional<LRESULT> on_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_GETMINMAXINFO: {
        const SIZE least =
            outer_of(settings.minimum_width, settings.minimum_height, WS_OVERLAPPEDWINDOW, dpi);
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        limits->ptMinTrackSize.x = least.cx;
        limits->ptMinTrackSize.y = least.cy;
        return 0;
      }
      case WM_SIZE:
        fit_controller(wparam == SIZE_MINIMIZED);
        return 0;
      // Moved to a monitor of another scale, or the scale changed: the size
      // Windows suggests keeps the window's logical size there.
      case WM_DPICHANGED: {
        dpi = HIWORD(wparam);
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_MOVE:
      case WM_MOVING:
        if (controller) controller->NotifyParentWindowPositionChanged();
        return std::nullopt;
      // The page takes the keyboard focus whenever the window is activated;
      // DefWindowProc would give it back to the window itself.
      case WM_ACTIVATE:
        if (LOWORD(wparam) == WA_INACTIVE || HIWORD(wparam) != 0 || !controller) return std::nullopt;
        controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        return 0;
      case WM_CLOSE:
        if (on_close_request) {
          on_close_request();
          return 0;
        }
        return std::nullopt;  // DefWindowProc destroys the window
      // The session's end is told to top-level windows only: this one hears
      // it for the shell.
      case WM_QUERYENDSESSION:
      case WM_ENDSESSION:
        return answer_session_end(window, message, wparam, lparam);
      case WM_DESTROY:
        close_controller();
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        window = nullptr;
        if (!closing && hooks.on_destroyed) hooks.on_destroyed();
        return 0;
      case rebuild_view:
        rebuild_on_root();
        return 0;
      case reply_arrived: {
        const std::unique_ptr<Reply> reply(reinterpret_cast<Reply*>(lparam));
        settle(static_cast<unsigned>(wparam), std::move(*reply));
        return 0;
      }
      default:
        return std::nullopt;
    }
  }

  // Hidden while minimized, so the page does not paint for nobody.
  void fit_controller(bool minimized) {
    if (!controller || window == nullptr) return;
    controller->put_IsVisible(minimized ? FALSE : TRUE);
    if (minimized) return;
    RECT bounds;
    GetClientRect(window, &bounds);
    controller->put_Bounds(bounds);
  }

  void close_controller() {
    settle_all_unanswered();
    if (controller) controller->Close();
    view.reset();
    controller.reset();
  }

  Status create_window() {
    static const bool registered = [] {
      WNDCLASSEXW description{};
      description.cbSize = sizeof description;
      description.lpfnWndProc = &State::window_procedure;
      description.hInstance = GetModuleHandleW(nullptr);
      description.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(icon_resource));
      description.hIconSm = description.hIcon;
      description.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
      description.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
      description.lpszClassName = window_class;
      return RegisterClassExW(&description) != 0;
    }();
    if (!registered) return error(win32::last_error_text());
    window = CreateWindowExW(0, window_class, win32::wide(settings.title).c_str(), WS_OVERLAPPEDWINDOW,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) return error(win32::last_error_text());
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Sized once its monitor, and so its scale, is known.
    dpi = dpi_of(window);
    const SIZE outer = outer_of(settings.width > 0 ? settings.width : 800,
                                settings.height > 0 ? settings.height : 600, WS_OVERLAPPEDWINDOW, dpi);
    SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return Ok{};
  }

  // The first time; a web view built again goes into the window as it is.
  void show() {
    if (!IsWindowVisible(window)) {
      ShowWindow(window, settings.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
      SetForegroundWindow(window);
    }
    fit_controller(IsIconic(window) != FALSE);
    if (GetForegroundWindow() == window && controller) {
      controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
  }

  // ---- the web view ------------------------------------------------------------

  // The engine's environment, then the controller, each completed by the
  // runtime on this thread; `done` hears of the end either way, once.
  // A window that goes while its web view is on its way is no failure to
  // build it: `done` hears Ok, and the window's end is told by WM_DESTROY.
  void start_web_view(std::string address, std::function<void(Status)> done) {
    hooks.engine->when_made(
        [this, address = std::move(address), done = std::move(done)](WebEngine::Made made) {
          if (!made) return done(made.failure());
          environment = ComPointer<ICoreWebView2Environment>::share(made.value());
          watch_browser();
          create_controller(address, done);
        });
  }

  // The environment also tells of its browser process's end, before or
  // after the web view does (no order is promised); runtimes without the
  // event have the web view's alone.
  void watch_browser() {
    auto watched = environment.as<ICoreWebView2Environment5>(IID_ICoreWebView2Environment5);
    if (!watched) return;
    auto heard = handler<ICoreWebView2BrowserProcessExitedEventHandler>(
        IID_ICoreWebView2BrowserProcessExitedEventHandler,
        [this](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs* args) -> HRESULT {
          // A normal exit follows the last controller's close: the shell's own doing.
          COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind{};
          if (SUCCEEDED(args->get_BrowserProcessExitKind(&kind)) &&
              kind == COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED) {
            lose_browser();
          }
          return S_OK;
        });
    if (SUCCEEDED(watched->add_BrowserProcessExited(heard.get(), &browser_exit_token)))
      watched_environment = std::move(watched);
  }

  // The handler holds this window: it goes before the window does.
  void let_go_of_environment() {
    if (watched_environment) watched_environment->remove_BrowserProcessExited(browser_exit_token);
    watched_environment.reset();
    environment.reset();
  }

  void create_controller(const std::string& address, const std::function<void(Status)>& done) {
    if (window == nullptr) return done(Ok{});
    auto created = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [this, address, done](HRESULT result, ICoreWebView2Controller* made) -> HRESULT {
          // The window was destroyed meanwhile: the runtime says so before
          // DestroyWindow returns, so `window` may still be set.
          if (result == E_ABORT || window == nullptr) {
            done(Ok{});
            return S_OK;
          }
          if (FAILED(result) || made == nullptr) {
            // An environment made early may have lost its browser process
            // before the window took it: once, a new one is made.
            if (!environment_renewed) {
              environment_renewed = true;
              let_go_of_environment();
              hooks.engine->forget();
              start_web_view(address, done);
              return S_OK;
            }
            done(error(hresult_text(FAILED(result) ? result : E_UNEXPECTED)));
            return S_OK;
          }
          controller = ComPointer<ICoreWebView2Controller>::share(made);
          if (FAILED(result = controller->get_CoreWebView2(view.out())) || !view) {
            done(error(hresult_text(FAILED(result) ? result : E_UNEXPECTED)));
            return S_OK;
          }
          if (auto prepared = prepare_view(); !prepared) {
            done(prepared);
            return S_OK;
          }
          show();
          isolate_then_navigate(address, done);
          return S_OK;
        });
    const HRESULT started = environment->CreateCoreWebView2Controller(window, created.get());
    if (FAILED(started)) done(error(hresult_text(started)));
  }

  // A web view that behaves like the Linux edition's, not like a browser.
  Status prepare_view() {
    ComPointer<ICoreWebView2Settings> options;
    if (HRESULT result = view->get_Settings(options.out()); FAILED(result))
      return error(hresult_text(result));
    const std::pair<HRESULT (STDMETHODCALLTYPE ICoreWebView2Settings::*)(BOOL), BOOL> choices[] = {
        {&ICoreWebView2Settings::put_AreDevToolsEnabled, FALSE},
        {&ICoreWebView2Settings::put_IsStatusBarEnabled, FALSE},
        {&ICoreWebView2Settings::put_IsZoomControlEnabled, TRUE},
        {&ICoreWebView2Settings::put_AreDefaultScriptDialogsEnabled, FALSE},
        {&ICoreWebView2Settings::put_AreHostObjectsAllowed, FALSE},
        {&ICoreWebView2Settings::put_IsWebMessageEnabled, FALSE},
        {&ICoreWebView2Settings::put_IsBuiltInErrorPageEnabled, TRUE},
    };
    for (const auto& [choose, value] : choices) {
      if (HRESULT result = (options.get()->*choose)(value); FAILED(result))
        return error(hresult_text(result));
    }
    // F5, Ctrl+R, Ctrl+P, Ctrl+F and the like: a browser's, not this window's;
    // only the zoom keys are let through.
    if (auto newer = options.as<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
      newer->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    }
    if (HRESULT result = zoom_with_keys(controller.get()); FAILED(result)) return error(hresult_text(result));
    return wire_events();
  }

  // No document may run without the page-dialog replacements: the runtime
  // adds them asynchronously, and only once it says they are in place is
  // the first address loaded.
  void isolate_then_navigate(const std::string& address, const std::function<void(Status)>& done) {
    auto added = handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
        [this, address, done](HRESULT result, LPCWSTR) -> HRESULT {
          if (SUCCEEDED(result)) result = view ? view->Navigate(win32::wide(address).c_str()) : E_ABORT;
          done(FAILED(result) ? Status(error(hresult_text(result))) : Status(Ok{}));
          return S_OK;
        });
    const HRESULT result =
        view->AddScriptToExecuteOnDocumentCreated(win32::wide(page_isolation_script).c_str(), added.get());
    if (FAILED(result)) done(error(hresult_text(result)));
  }

  Status wire_events() {
    HRESULT result = on(view.get(), &ICoreWebView2::add_NavigationStarting,
                        IID_ICoreWebView2NavigationStartingEventHandler,
                        [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
                          if (ends_close_check(args)) return S_OK;
                          if (!judge(args)) return S_OK;
                          loading = true;
                          return S_OK;
                        });
    if (SUCCEEDED(result)) {
      result = on(view.get(), &ICoreWebView2::add_FrameNavigationStarting,
                  IID_ICoreWebView2NavigationStartingEventHandler,
                  [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
                    judge(args);
                    return S_OK;
                  });
    }
    if (SUCCEEDED(result)) {
      result = on(view.get(), &ICoreWebView2::add_NavigationCompleted,
                  IID_ICoreWebView2NavigationCompletedEventHandler,
                  [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
                    BOOL success = TRUE;
                    if (FAILED(args->get_IsSuccess(&success))) success = TRUE;
                    loading = false;
                    on_error_page = success == FALSE;
                    run_held_scripts();
                    return S_OK;
                  });
    }
    if (SUCCEEDED(result)) {
      // Always handled, so the runtime never opens a window of its own.
      result = on(
          view.get(), &ICoreWebView2::add_NewWindowRequested, IID_ICoreWebView2NewWindowRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            args->put_Handled(TRUE);
            LPWSTR uri = nullptr;
            const std::string address = SUCCEEDED(args->get_Uri(&uri)) ? take_string(uri) : std::string();
            hand_over_new_window(settings, address);
            return S_OK;
          });
    }
    if (SUCCEEDED(result)) {
      // A page's window.close() is granted nothing.
      result = on(view.get(), &ICoreWebView2::add_WindowCloseRequested,
                  IID_ICoreWebView2WindowCloseRequestedEventHandler,
                  [](ICoreWebView2*, IUnknown*) -> HRESULT { return S_OK; });
    }
    if (SUCCEEDED(result)) {
      result = on(view.get(), &ICoreWebView2::add_ScriptDialogOpening,
                  IID_ICoreWebView2ScriptDialogOpeningEventHandler,
                  [this](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) -> HRESULT {
                    answer_script_dialog(args);
                    return S_OK;
                  });
    }
    if (SUCCEEDED(result)) {
      result = on(view.get(), &ICoreWebView2::add_ProcessFailed, IID_ICoreWebView2ProcessFailedEventHandler,
                  [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
                    // Its environment may have told of the browser's end first.
                    if (!view) return S_OK;
                    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                    if (SUCCEEDED(args->get_ProcessFailedKind(&kind))) recover_from(kind);
                    return S_OK;
                  });
    }
    if (SUCCEEDED(result)) result = serve_own_origin(view.get(), environment.get(), hooks.own_pages);
    if (SUCCEEDED(result)) {
      result = save_downloads(view.get(), window,
                              [this](std::function<Reply()> ask, std::function<void(Reply)> then) {
                                ask_aside(std::move(ask), std::move(then));
                              });
    }
    return FAILED(result) ? Status(error(hresult_text(result))) : Status(Ok{});
  }

  // ---- the page's check before the window closes ------------------------------

  // Close does not run the page's leave-page handler; leaving the page does.
  // The runtime runs the handler before the navigation starts, so a
  // navigation to the check's address that starts means the page may go. It
  // is stopped there, never judged by the policy, and the page stays in view
  // while the program ends.
  void check_page(std::shared_ptr<LeaveCheck> check) {
    if (!view) return check->settle(true);
    end_close_check(true);  // superseded
    leave_check = std::move(check);
    close_check_navigating = SUCCEEDED(view->Navigate(win32::wide(close_check_address).c_str()));
    if (!close_check_navigating) end_close_check(true);
  }

  bool ends_close_check(ICoreWebView2NavigationStartingEventArgs* args) {
    if (!close_check_navigating) return false;
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Uri(&uri)) || take_string(uri) != close_check_address) return false;
    args->put_Cancel(TRUE);
    close_check_navigating = false;
    end_close_check(true);
    return true;
  }

  void end_close_check(bool leave) {
    if (auto check = std::exchange(leave_check, nullptr)) check->settle(leave);
  }

  // Cancels what may not load; true when it goes ahead.
  bool judge(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    const std::string address = SUCCEEDED(args->get_Uri(&uri)) ? take_string(uri) : std::string();
    const bool allowed = may_load(settings, address);
    if (!allowed) args->put_Cancel(TRUE);
    return allowed;
  }

  static PageDialog page_dialog_of(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind) {
    switch (kind) {
      case COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT:
        return PageDialog::alert;
      case COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM:
        return PageDialog::confirm;
      case COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT:
        return PageDialog::prompt;
      case COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD:
        return PageDialog::leave_page;
    }
    return PageDialog::confirm;
  }

  // With the runtime's own dialogs off, a dialog not accepted is declined:
  // confirm gives false, prompt null, and the page stays.
  void answer_script_dialog(ICoreWebView2ScriptDialogOpeningEventArgs* args) {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind{};
    if (FAILED(args->get_Kind(&kind))) return;
    switch (handling_of(page_dialog_of(kind))) {
      case PageDialogHandling::return_at_once:
        args->Accept();
        return;
      case PageDialogHandling::decline:
        return;
      case PageDialogHandling::ask_the_person:
        return ask_to_leave(args);
    }
  }

  // No modal window inside the runtime's event: the question is asked on a
  // thread of its own while the event waits, deferred, for the answer.
  void ask_to_leave(ICoreWebView2ScriptDialogOpeningEventArgs* args) {
    auto deferral = std::make_shared<ComPointer<ICoreWebView2Deferral>>();
    if (FAILED(args->GetDeferral(deferral->out()))) return;
    auto dialog = std::make_shared<ComPointer<ICoreWebView2ScriptDialogOpeningEventArgs>>(
        ComPointer<ICoreWebView2ScriptDialogOpeningEventArgs>::share(args));
    // A close check learns the outcome from the person's answer; one the
    // shell has answered itself already drops the page's question unseen,
    // and the page stays.
    auto check = leave_check;
    if (check && !check->person_asked()) {
      (*deferral)->Complete();
      return;
    }
    ask_aside(
        [title = hooks.product_name]() -> Reply {
          const MessageAnswer answer =
              ask_message(title, leave_page_question, leave_page_icon, MessageButtons::yes_no);
          return leaves_page(answer) ? Reply(L"leave") : std::nullopt;
        },
        [this, dialog, deferral, check](Reply leave) {
          if (leave) (*dialog)->Accept();
          (*deferral)->Complete();
          if (check && check == leave_check) end_close_check(leave.has_value());
        });
  }

  // ---- questions asked aside -----------------------------------------------------

  // Runs `ask` on a thread of its own; `then` gets its reply here. Without
  // a thread, `then` gets no answer at once; a reply that cannot come back
  // is none either, given when the web view closes.
  void ask_aside(std::function<Reply()> ask, std::function<void(Reply)> then) {
    const unsigned question = ++last_question;
    awaiting.emplace(question, std::move(then));
    const bool asking = start_detached_thread([to = window, question, ask = std::move(ask)] {
      auto reply = std::make_unique<Reply>(ask());
      if (PostMessageW(to, reply_arrived, question, reinterpret_cast<LPARAM>(reply.get()))) reply.release();
    });
    if (!asking) settle(question, std::nullopt);
  }

  void settle(unsigned question, Reply reply) {
    const auto found = awaiting.find(question);
    if (found == awaiting.end()) return;
    auto then = std::move(found->second);
    awaiting.erase(found);
    then(std::move(reply));
  }

  void settle_all_unanswered() {
    for (auto& [question, then] : std::exchange(awaiting, {})) then(std::nullopt);
  }

  // ---- held scripts ----------------------------------------------------------------

  // The error page has no session to renew: the entry address itself opens
  // the new one there, and leads to the root.
  void renew_and_reload(std::string entry_address) {
    renewal_entry = std::move(entry_address);
    run_script(renewal_script(renewal_entry));
  }

  void run_script(std::string script) {
    if (!view || loading) {
      held_scripts.push_back(std::move(script));
      return;
    }
    execute(script);
  }

  void run_held_scripts() {
    if (loading || !view) return;
    for (const auto& script : std::exchange(held_scripts, {})) execute(script);
  }

  // A script run in the runtime's error page runs at the runtime's own
  // address, where going to "/" leads nowhere. The one script the shell
  // sends a page is the renewal and reload after a restart, so there it is
  // a navigation to the new entry address (or the server's root) instead.
  void execute(const std::string& script) {
    if (on_error_page) {
      const auto root = server_root(settings.url);
      const std::string target = !renewal_entry.empty() ? renewal_entry : root.value_or("");
      if (!target.empty()) view->Navigate(win32::wide(target).c_str());
      return;
    }
    view->ExecuteScript(win32::wide(script).c_str(), nullptr);
  }

  // ---- failures of the runtime's processes -----------------------------------------

  // The page's process ended: load the server's root page again. A page
  // that is only busy is left to answer, as on Linux: the runtime says so
  // again every few seconds while it stays busy. The server's port never
  // changes, so its root is the one of the address the window was opened on.
  void recover_from(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) return lose_browser();
    const auto root = server_root(settings.url);
    if (root && kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)
      view->Navigate(win32::wide(*root).c_str());
  }

  // The browser process ended, and the web view with it: closed by the
  // runtime, it cannot be asked anything any more. Heard of from the web
  // view or from its environment, whichever first; the other finds nothing
  // left to lose. It is built again on the server's root, out of the event.
  void lose_browser() {
    if (!controller) return;
    settle_all_unanswered();
    view.reset();
    controller.reset();
    PostMessageW(window, rebuild_view, 0, 0);
  }

  void rebuild_on_root() {
    const auto root = server_root(settings.url);
    if (!root || window == nullptr) return;
    close_controller();
    let_go_of_environment();
    hooks.engine->forget();
    on_error_page = false;
    loading = false;
    start_web_view(*root, [this](Status rebuilt) {
      if (!rebuilt && settings.on_lost) settings.on_lost(rebuilt.failure().text);
    });
  }
};

WebViewWindow::WebViewWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}

WebViewWindow::~WebViewWindow() { close(); }

std::unique_ptr<WebViewWindow> WebViewWindow::open(const WindowSettings& settings, Hooks hooks,
                                                   std::function<void(Status)> ready) {
  auto state = std::make_unique<State>();
  state->settings = settings;
  state->hooks = std::move(hooks);
  auto window = std::make_unique<WebViewWindow>(std::move(state));
  State* opened = window->state_.get();
  if (auto created = opened->create_window(); !created) {
    ready(created);
    return nullptr;
  }
  // A window that could not get its web view goes without a word.
  opened->start_web_view(settings.url, [opened, ready](Status started) {
    if (!started) {
      opened->closing = true;
      opened->close_controller();
      if (opened->window != nullptr) DestroyWindow(opened->window);
    }
    ready(started);
  });
  return window;
}

void WebViewWindow::run_script(std::string script) { state_->run_script(std::move(script)); }

void WebViewWindow::renew_and_reload(std::string entry_address) {
  state_->renew_and_reload(std::move(entry_address));
}

void WebViewWindow::restore() {
  if (state_->window != nullptr && IsIconic(state_->window)) ShowWindow(state_->window, SW_RESTORE);
}

void WebViewWindow::focus() {
  if (state_->window == nullptr) return;
  SetForegroundWindow(state_->window);
  if (state_->controller) state_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebViewWindow::intercept_close(std::function<void()> on_close_request) {
  state_->on_close_request = std::move(on_close_request);
}

void WebViewWindow::check_page_before_close(std::shared_ptr<LeaveCheck> check) {
  state_->check_page(std::move(check));
}

void WebViewWindow::close() {
  if (!state_) return;
  state_->closing = true;
  state_->close_controller();
  state_->let_go_of_environment();
  if (state_->window != nullptr) DestroyWindow(state_->window);
}

}  // namespace dorv::platform
