#include "platform/windows/web_view.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/page_dialogs.h"
#include "platform/page_isolation.h"
#include "platform/web_view_base.h"
#include "platform/window_policy.h"
#include "platform/windows/asked_aside.h"
#include "platform/windows/com.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/downloads.h"
#include "platform/windows/own_origin.h"
#include "platform/windows/page_focus.h"
#include "platform/windows/permissions.h"
#include "platform/windows/person_zoom.h"
#include "platform/windows/session_end.h"
#include "platform/windows/view_settings.h"
#include "platform/windows/webview2.h"
#include "platform/windows/win32.h"
#include "platform/windows/window_size.h"

namespace dorv::platform {
namespace {

constexpr UINT rebuild_view = WM_APP + 11;

}  // namespace

struct WebViewWindow::State final : WebViewBase {
  State(const WindowSettings& opened, Hooks given)
      : WebViewBase(opened.url, given.leave_page_question),
        settings(opened),
        hooks(std::move(given)) {}

  const WindowSettings settings;
  const Hooks hooks;
  HWND window = nullptr;
  ComPointer<ICoreWebView2Environment> environment;
  ComPointer<ICoreWebView2Environment5> watched_environment;  // told of its browser's end
  EventRegistrationToken browser_exit_token{};
  ComPointer<ICoreWebView2Controller> controller;
  ComPointer<ICoreWebView2> view;
  std::function<void()> on_close_request;
  bool loading = false;
  UINT dpi = USER_DEFAULT_SCREEN_DPI;  // the window's, once it exists
  bool environment_renewed = false;
  bool closing = false;  // close() under way: the window goes without a word
  AskedAside asked_aside;  // the Save As dialog, the leave-page question
  PageFocus page_focus;
  // The person's, kept for every web view the window holds.
  const std::shared_ptr<PersonZoom> zoom = std::make_shared<PersonZoom>();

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
      case WM_GETMINMAXINFO:
        limit_to_minimum(*reinterpret_cast<MINMAXINFO*>(lparam), settings, dpi);
        return 0;
      case WM_SIZE:
        fit_controller(wparam == SIZE_MINIMIZED);
        page_focus.sized(window, controller.get(), wparam);
        return 0;
      // Moved to a monitor of another scale, or the scale changed: the size
      // Windows suggests keeps the window's logical size there.
      case WM_DPICHANGED:
        dpi = follow_dpi_change(window, wparam, lparam);
        return 0;
      case WM_MOVE:
      case WM_MOVING:
        if (controller) controller->NotifyParentWindowPositionChanged();
        return std::nullopt;
      case WM_ACTIVATE:
      case WM_SETFOCUS:
      case PageFocus::move_focus:
        return page_focus.on_message(window, controller.get(), message, wparam);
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
      case AskedAside::reply_arrived:
        asked_aside.arrived(wparam, lparam);
        return 0;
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
    asked_aside.settle_all();
    if (controller) controller->Close();
    view.reset();
    controller.reset();
  }

  Status create_window() {
    window = make_main_window(settings, &State::window_procedure);
    if (window == nullptr) return error(win32::last_error_text());
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Sized once its monitor, and so its scale, is known.
    dpi = dpi_of(window);
    size_window(window, settings, dpi);
    return Ok{};
  }

  // The first time; a web view built again goes into the window as it is.
  void show_impl() override {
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
            // As the runtime advises, once, from a new environment: an update
            // may have removed the version this one was bound to. Never for
            // options that do not match a browser process running on the
            // same data folder, which a new environment would meet again.
            if (!environment_renewed && result != HRESULT_FROM_WIN32(ERROR_INVALID_STATE)) {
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
    if (HRESULT result = choose_settings(view.get(), controller.get(), zoom); FAILED(result))
      return error(hresult_text(result));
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
                          if (stops_close_check(args)) return S_OK;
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
                    loading = false;
                    load_ended(load_end_of(args));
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
      result =
          on(view.get(), &ICoreWebView2::add_ScriptDialogOpening,
             IID_ICoreWebView2ScriptDialogOpeningEventHandler,
             [this](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) -> HRESULT {
               hand_over_script_dialog(args, [this](PageDialog dialog, std::function<void(bool)> settle) {
                 page_dialog_opened(dialog, std::move(settle));
               });
               return S_OK;
             });
    }
    if (SUCCEEDED(result)) {
      result = on(view.get(), &ICoreWebView2::add_ProcessFailed, IID_ICoreWebView2ProcessFailedEventHandler,
                  [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
                    // Its environment may have told of the browser's end first.
                    if (!view) return S_OK;
                    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
                    // A page that is only busy is left to answer, as on
                    // Linux: the runtime says so again every few seconds
                    // while it stays busy.
                    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) lose_browser();
                    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) page_process_lost();
                    return S_OK;
                  });
    }
    if (SUCCEEDED(result)) result = serve_own_origin(view.get(), environment.get(), hooks.own_pages);
    if (SUCCEEDED(result)) result = answer_permissions(view.get(), window, settings);
    if (SUCCEEDED(result)) {
      result = save_downloads(view.get(), window, hooks.save_dialog_title,
                              [this](std::function<Reply()> ask, std::function<void(Reply)> then) {
                                asked_aside.ask(window, std::move(ask), std::move(then));
                              });
    }
    return FAILED(result) ? Status(error(hresult_text(result))) : Status(Ok{});
  }

  // ---- the hooks of the web view base ----------------------------------------------

  void run_script_impl(const std::string& script) override {
    view->ExecuteScript(win32::wide(script).c_str(), nullptr);
  }

  bool navigate_impl(const std::string& address) override {
    return view && SUCCEEDED(view->Navigate(win32::wide(address).c_str()));
  }

  bool is_loading_impl() const override { return !view || loading; }

  // Close does not run the page's leave-page handler; leaving the page does,
  // before the navigation starts. A page of the own origin: it is stopped
  // as it starts, never judged by the policy.
  std::optional<std::string> close_check_address_impl() const override {
    if (!view) return std::nullopt;
    return std::string(close_check_address);
  }

  // No modal window inside the runtime's event: the question is asked on a
  // thread of its own while the event waits, deferred, for the answer.
  void ask_to_leave_impl(const std::string& question, std::function<void(MessageAnswer)> answered) override {
    asked_aside.ask(
        window,
        [title = hooks.product_name, question]() -> Reply {
          const MessageAnswer answer = ask_message(title, question, leave_page_icon, MessageButtons::yes_no);
          return leaves_page(answer) ? Reply(L"leave") : std::nullopt;
        },
        [answered = std::move(answered)](const Reply& leave) {
          answered(leave ? MessageAnswer::yes : MessageAnswer::no);
        });
  }

  void focus_impl() override {
    if (window == nullptr) return;
    SetForegroundWindow(window);
    if (controller) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

  // ---- the runtime's events ------------------------------------------------------------

  bool stops_close_check(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Uri(&uri)) || !close_check_starts(take_string(uri))) return false;
    args->put_Cancel(TRUE);
    return true;
  }

  // Cancels what may not load; true when it goes ahead.
  bool judge(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    const std::string address = SUCCEEDED(args->get_Uri(&uri)) ? take_string(uri) : std::string();
    const bool allowed = may_load(settings, address);
    if (!allowed) args->put_Cancel(TRUE);
    return allowed;
  }

  // ---- failures of the runtime's processes -----------------------------------------

  // The browser process ended, and the web view with it: closed by the
  // runtime, it cannot be asked anything any more. Heard of from the web
  // view or from its environment, whichever first; the other finds nothing
  // left to lose. It is built again on the server's root, out of the event.
  void lose_browser() {
    if (!controller) return;
    asked_aside.settle_all();
    view.reset();
    controller.reset();
    PostMessageW(window, rebuild_view, 0, 0);
  }

  void rebuild_on_root() {
    const auto root = rebuild_address();
    if (!root || window == nullptr) return;
    close_controller();
    // The same environment: it binds a new browser process for the web view
    // made in it.
    let_go_of_environment();
    environment_renewed = false;
    loading = false;
    start_web_view(*root, [this](const Status& rebuilt) {
      if (!rebuilt && settings.on_lost) settings.on_lost(rebuilt.failure().text);
    });
  }
};

WebViewWindow::WebViewWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}

WebViewWindow::~WebViewWindow() { close(); }

std::unique_ptr<WebViewWindow> WebViewWindow::open(const WindowSettings& settings, Hooks hooks,
                                                   std::function<void(Status)> ready) {
  auto state = std::make_unique<State>(settings, std::move(hooks));
  auto window = std::make_unique<WebViewWindow>(std::move(state));
  State* opened = window->state_.get();
  if (auto created = opened->create_window(); !created) {
    ready(created);
    return nullptr;
  }
  // A window that could not get its web view goes without a word.
  opened->start_web_view(settings.url, [opened, ready = std::move(ready)](const Status& started) {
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

void WebViewWindow::focus() { state_->focus(); }

void WebViewWindow::intercept_close(std::function<void()> on_close_request) {
  state_->on_close_request = std::move(on_close_request);
}

void WebViewWindow::check_page_before_close(std::shared_ptr<LeaveCheck> check) {
  state_->check_page_before_close(std::move(check));
}

void WebViewWindow::close() {
  if (!state_) return;
  state_->closing = true;
  state_->close_controller();
  state_->let_go_of_environment();
  if (state_->window != nullptr) DestroyWindow(state_->window);
}

}  // namespace dorv::platform
