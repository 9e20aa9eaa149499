#include "platform/windows/web_view.h"

// windows.h before every other system header.
#include <shlwapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/page_isolation.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "platform/url.h"
#include "platform/windows/com.h"
#include "platform/windows/webview2.h"
#include "platform/windows/win32.h"

namespace dorv::platform {
namespace {

constexpr wchar_t window_class[] = L"DorvDesktopWindow";
constexpr UINT finish_download = WM_APP + 10;  // lParam: a heap std::function<void()>
constexpr int icon_resource = 32512;

// The shell's own origin. The host is one that never resolves, and every
// request to it is answered by the program before anything would go out.
constexpr wchar_t own_origin_filter[] = L"https://dorv.invalid/*";
constexpr std::string_view own_origin = "https://dorv.invalid";

using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// The loader ships beside the program and is loaded from there by its full
// path, never searched for.
Result<CreateEnvironment> environment_factory() {
  static HMODULE loader = nullptr;
  if (loader == nullptr) {
    auto folder = executable_folder();
    if (!folder) return folder.failure();
    const std::wstring path = (folder.value() / L"WebView2Loader.dll").wstring();
    loader = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (loader == nullptr) return error(win32::last_error_text());
  }
  auto factory = reinterpret_cast<CreateEnvironment>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (factory == nullptr) return error(win32::last_error_text());
  return factory;
}

// The path of an own-origin address: "/index.html" of "https://…/index.html?x".
std::string own_path(std::string_view address) {
  address.remove_prefix(std::min(address.size(), own_origin.size()));
  address = address.substr(0, address.find_first_of("?#"));
  return address.empty() ? "/" : std::string(address);
}

// Subscribes `body` to one of the runtime's events; the source keeps the
// handler for as long as it lives.
template <class Source, class Handler, class Body>
HRESULT on(Source* source, HRESULT (STDMETHODCALLTYPE Source::*subscribe)(Handler*, EventRegistrationToken*),
           const IID& iid, Body body) {
  EventRegistrationToken token{};
  return (source->*subscribe)(handler<Handler>(iid, std::move(body)).get(), &token);
}

RECT outer_of(int width, int height, DWORD style) {
  RECT frame{0, 0, width, height};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  return frame;
}

}  // namespace

struct WebViewWindow::State {
  WindowSettings settings;
  Hooks hooks;
  HWND window = nullptr;
  ComPointer<ICoreWebView2Environment> environment;
  ComPointer<ICoreWebView2Controller> controller;
  ComPointer<ICoreWebView2> view;
  std::function<void()> on_close_request;
  bool loading = false;
  std::vector<std::string> held_scripts;
  bool closing = false;  // close() under way: the window goes without a word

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
        const RECT least = outer_of(settings.minimum_width, settings.minimum_height, WS_OVERLAPPEDWINDOW);
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        limits->ptMinTrackSize.x = least.right - least.left;
        limits->ptMinTrackSize.y = least.bottom - least.top;
        return 0;
      }
      case WM_SIZE:
        fit_controller(wparam == SIZE_MINIMIZED);
        return 0;
      case WM_MOVE:
      case WM_MOVING:
        if (controller) controller->NotifyParentWindowPositionChanged();
        return std::nullopt;
      case WM_ACTIVATE:
        if (LOWORD(wparam) != WA_INACTIVE && controller) {
          controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        }
        return std::nullopt;
      case WM_CLOSE:
        if (on_close_request) {
          on_close_request();
          return 0;
        }
        return std::nullopt;  // DefWindowProc destroys the window
      case WM_DESTROY:
        close_controller();
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        window = nullptr;
        if (!closing && hooks.on_destroyed) hooks.on_destroyed();
        return 0;
      case finish_download: {
        std::unique_ptr<std::function<void()>> finish(reinterpret_cast<std::function<void()>*>(lparam));
        (*finish)();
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
    const RECT outer = outer_of(settings.width > 0 ? settings.width : 800, settings.height > 0 ? settings.height : 600,
                                WS_OVERLAPPEDWINDOW);
    window = CreateWindowExW(0, window_class, win32::wide(settings.title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) return error(win32::last_error_text());
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return Ok{};
  }

  void show() {
    ShowWindow(window, settings.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    SetForegroundWindow(window);
    fit_controller(false);
  }

  // ---- the web view ------------------------------------------------------------

  // The engine's environment, then the controller, each completed by the
  // runtime on this thread; `done` hears of the end either way, once.
  void start_web_view(std::string address, std::function<void(Status)> done) {
    hooks.engine->when_made([this, address = std::move(address), done = std::move(done)](WebEngine::Made made) {
      if (!made) return done(made.failure());
      environment = ComPointer<ICoreWebView2Environment>::share(made.value());
      create_controller(address, done);
    });
  }

  void create_controller(const std::string& address, const std::function<void(Status)>& done) {
    auto created = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [this, address, done](HRESULT result, ICoreWebView2Controller* made) -> HRESULT {
          if (FAILED(result) || made == nullptr) {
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
          result = view->Navigate(win32::wide(address).c_str());
          done(FAILED(result) ? Status(error(hresult_text(result))) : Status(Ok{}));
          return S_OK;
        });
    const HRESULT started = environment->CreateCoreWebView2Controller(window, created.get());
    if (FAILED(started)) done(error(hresult_text(started)));
  }

  // A web view that behaves like the Linux edition's, not like a browser.
  Status prepare_view() {
    ComPointer<ICoreWebView2Settings> options;
    if (HRESULT result = view->get_Settings(options.out()); FAILED(result)) return error(hresult_text(result));
    const std::pair<HRESULT (STDMETHODCALLTYPE ICoreWebView2Settings::*)(BOOL), BOOL> choices[] = {
        {&ICoreWebView2Settings::put_AreDevToolsEnabled, FALSE},
        {&ICoreWebView2Settings::put_IsStatusBarEnabled, FALSE},
        {&ICoreWebView2Settings::put_IsZoomControlEnabled, FALSE},
        {&ICoreWebView2Settings::put_AreDefaultScriptDialogsEnabled, FALSE},
        {&ICoreWebView2Settings::put_AreHostObjectsAllowed, FALSE},
        {&ICoreWebView2Settings::put_IsWebMessageEnabled, FALSE},
        {&ICoreWebView2Settings::put_IsBuiltInErrorPageEnabled, TRUE},
    };
    for (const auto& [choose, value] : choices) {
      if (HRESULT result = (options.get()->*choose)(value); FAILED(result)) return error(hresult_text(result));
    }
    // F5, Ctrl+R, Ctrl+P, Ctrl+F and the like: a browser's, not this window's.
    if (auto newer = options.as<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
      newer->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    }
    if (HRESULT result =
            view->AddScriptToExecuteOnDocumentCreated(win32::wide(page_dialog_replacements).c_str(), nullptr);
        FAILED(result)) {
      return error(hresult_text(result));
    }
    return wire_events();
  }

  Status wire_events() {
    HRESULT result =
        on(view.get(), &ICoreWebView2::add_NavigationStarting, IID_ICoreWebView2NavigationStartingEventHandler,
           [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
             if (!judge(args)) return S_OK;
             loading = true;
             return S_OK;
           });
    if (SUCCEEDED(result)) {
      result =
          on(view.get(), &ICoreWebView2::add_FrameNavigationStarting, IID_ICoreWebView2NavigationStartingEventHandler,
             [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
               judge(args);
               return S_OK;
             });
    }
    if (SUCCEEDED(result)) {
      result = on(view.get(), &ICoreWebView2::add_NavigationCompleted, IID_ICoreWebView2NavigationCompletedEventHandler,
                  [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) -> HRESULT {
                    loading = false;
                    run_held_scripts();
                    return S_OK;
                  });
    }
    if (SUCCEEDED(result)) {
      // Always handled, so the runtime never opens a window of its own.
      result = on(view.get(), &ICoreWebView2::add_NewWindowRequested, IID_ICoreWebView2NewWindowRequestedEventHandler,
                  [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
                    args->put_Handled(TRUE);
                    LPWSTR uri = nullptr;
                    const std::string address = SUCCEEDED(args->get_Uri(&uri)) ? take_string(uri) : std::string();
                    if (settings.on_new_window) {
                      if (auto url = parse_url(address)) settings.on_new_window(url.value());
                    }
                    return S_OK;
                  });
    }
    if (SUCCEEDED(result)) {
      // A page's window.close() is granted nothing.
      result =
          on(view.get(), &ICoreWebView2::add_WindowCloseRequested, IID_ICoreWebView2WindowCloseRequestedEventHandler,
             [](ICoreWebView2*, IUnknown*) -> HRESULT { return S_OK; });
    }
    if (SUCCEEDED(result)) {
      result = on(view.get(), &ICoreWebView2::add_ScriptDialogOpening, IID_ICoreWebView2ScriptDialogOpeningEventHandler,
                  [](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) -> HRESULT {
                    answer_script_dialog(args);
                    return S_OK;
                  });
    }
    if (SUCCEEDED(result)) {
      result = on(view.get(), &ICoreWebView2::add_ProcessFailed, IID_ICoreWebView2ProcessFailedEventHandler,
                  [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
                    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                    if (SUCCEEDED(args->get_ProcessFailedKind(&kind))) recover_from(kind);
                    return S_OK;
                  });
    }
    if (SUCCEEDED(result)) result = serve_own_origin();
    if (SUCCEEDED(result)) result = watch_downloads();
    return FAILED(result) ? Status(error(hresult_text(result))) : Status(Ok{});
  }

  // Cancels what may not load; true when it goes ahead.
  bool judge(ICoreWebView2NavigationStartingEventArgs* args) {
    if (!settings.on_navigation) return true;
    LPWSTR uri = nullptr;
    const std::string address = SUCCEEDED(args->get_Uri(&uri)) ? take_string(uri) : std::string();
    // An address the parser refuses cannot be judged, so it is not loaded.
    auto url = parse_url(address);
    const bool allowed = url.ok() && settings.on_navigation(url.value());
    if (!allowed) args->put_Cancel(TRUE);
    return allowed;
  }

  // Pages get no native dialog: alert returns at once, confirm and prompt
  // are declined, and a leave-page question lets the navigation go on, so
  // nothing ever holds up a reload.
  static void answer_script_dialog(ICoreWebView2ScriptDialogOpeningEventArgs* args) {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind{};
    if (FAILED(args->get_Kind(&kind))) return;
    if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT || kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD) {
      args->Accept();
    }
  }

  // ---- held scripts ----------------------------------------------------------------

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

  void execute(const std::string& script) { view->ExecuteScript(win32::wide(script).c_str(), nullptr); }

  // ---- failures of the runtime's processes -----------------------------------------

  std::optional<std::string> current_root() {
    LPWSTR source = nullptr;
    if (!view || FAILED(view->get_Source(&source))) return std::nullopt;
    return server_root(take_string(source));
  }

  // The page's process died: load the same server's root page again. The
  // browser process died: the web view is gone with it, so it is built again
  // on that page (the entry ticket works only once).
  void recover_from(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    const auto root = current_root();
    if (!root) return;
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
      close_controller();
      environment.reset();
      hooks.engine->forget();
      start_web_view(*root, [](Status) {});
      return;
    }
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
        kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
      view->Navigate(win32::wide(*root).c_str());
    }
  }

  // ---- the own origin ---------------------------------------------------------------

  HRESULT serve_own_origin() {
    HRESULT result = view->AddWebResourceRequestedFilter(own_origin_filter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(result)) return result;
    return on(view.get(), &ICoreWebView2::add_WebResourceRequested, IID_ICoreWebView2WebResourceRequestedEventHandler,
              [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
                answer_own_request(args);
                return S_OK;
              });
  }

  // Each response is made afresh: its nonce is in the page and in the
  // policy header. Any other path of the origin is not found.
  void answer_own_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPointer<ICoreWebView2WebResourceRequest> request;
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Request(request.out())) || FAILED(request->get_Uri(&uri))) return;
    const std::string address = take_string(uri);
    if (!address.starts_with(own_origin)) return;
    const auto page = hooks.own_pages != nullptr ? hooks.own_pages(own_path(address)) : std::nullopt;
    const std::string body = page ? page->body : std::string();
    ComPointer<IStream> stream = ComPointer<IStream>::adopt(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
    const std::string headers =
        page ? "Content-Type: " + page->mime_type + "\r\nContent-Security-Policy: " + page->content_security_policy
             : std::string("Content-Type: text/plain");
    ComPointer<ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(environment->CreateWebResourceResponse(stream.get(), page ? 200 : 404, page ? L"OK" : L"Not Found",
                                                         win32::wide(headers).c_str(), response.out()))) {
      args->put_Response(response.get());
    }
  }

  // ---- downloads -----------------------------------------------------------------------

  HRESULT watch_downloads() {
    auto newer = view.as<ICoreWebView2_4>(IID_ICoreWebView2_4);
    if (!newer) return S_OK;  // a runtime without downloads of its own to ask about
    return on(newer.get(), &ICoreWebView2_4::add_DownloadStarting, IID_ICoreWebView2DownloadStartingEventHandler,
              [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
                ask_where_to_save(args);
                return S_OK;
              });
  }

  // Asks where to save with the system's Save As dialog, as on Linux,
  // without holding up the UI thread: the dialog runs on a thread of its
  // own, and the download waits (deferred) for its answer.
  void ask_where_to_save(ICoreWebView2DownloadStartingEventArgs* args) {
    auto kept_args = std::make_shared<ComPointer<ICoreWebView2DownloadStartingEventArgs>>(
        ComPointer<ICoreWebView2DownloadStartingEventArgs>::share(args));
    auto deferral = std::make_shared<ComPointer<ICoreWebView2Deferral>>();
    if (FAILED(args->GetDeferral(deferral->out()))) return;
    args->put_Handled(TRUE);  // no download bar of the runtime's own
    LPWSTR suggested_path = nullptr;
    const std::wstring suggested =
        SUCCEEDED(args->get_ResultFilePath(&suggested_path)) ? win32::wide(take_string(suggested_path)) : L"";
    HWND owner = window;
    const bool asking = start_detached_thread([owner, suggested, kept_args, deferral] {
      const auto chosen = ask_save_path(suggested);
      auto finish = std::make_unique<std::function<void()>>([chosen, kept_args, deferral] {
        if (chosen) {
          (*kept_args)->put_ResultFilePath(chosen->c_str());
        } else {
          (*kept_args)->put_Cancel(TRUE);
        }
        (*deferral)->Complete();
      });
      if (PostMessageW(owner, finish_download, 0, reinterpret_cast<LPARAM>(finish.get()))) finish.release();
    });
    if (!asking) {
      args->put_Cancel(TRUE);
      (*deferral)->Complete();
    }
  }

  static std::optional<std::wstring> ask_save_path(const std::wstring& suggested) {
    const ComApartment apartment;
    if (!apartment.ready()) return std::nullopt;
    ComPointer<IFileSaveDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                reinterpret_cast<void**>(dialog.out())))) {
      return std::nullopt;
    }
    const std::filesystem::path path(suggested);
    if (!path.filename().empty()) dialog->SetFileName(path.filename().c_str());
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM);
    if (dialog->Show(nullptr) != S_OK) return std::nullopt;  // cancelled or failed
    ComPointer<IShellItem> item;
    if (FAILED(dialog->GetResult(item.out()))) return std::nullopt;
    wchar_t* chosen = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &chosen)) || chosen == nullptr) return std::nullopt;
    std::wstring result(chosen);
    CoTaskMemFree(chosen);
    return result;
  }
};

void WebEngine::start() {
  if (making_ || environment_ || failure_) return;
  making_ = true;
  auto factory = environment_factory();
  if (!factory) return finish(factory.failure());
  auto created = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [this](HRESULT result, ICoreWebView2Environment* made) -> HRESULT {
        if (FAILED(result) || made == nullptr) {
          finish(error(hresult_text(FAILED(result) ? result : E_UNEXPECTED)));
        } else {
          finish(made);
        }
        return S_OK;
      });
  // Never the browser folder: the installed runtime is the one used.
  const HRESULT started = factory.value()(nullptr, user_data_folder_.wstring().c_str(), nullptr, created.get());
  if (FAILED(started)) finish(error(hresult_text(started)));
}

void WebEngine::when_made(std::function<void(Made)> ready) {
  if (environment_) return ready(environment_.get());
  if (failure_) return ready(*std::exchange(failure_, std::nullopt));
  waiters_.push_back(std::move(ready));
  start();
}

void WebEngine::forget() { environment_.reset(); }

void WebEngine::finish(Made made) {
  making_ = false;
  if (made) environment_ = ComPointer<ICoreWebView2Environment>::share(made.value());
  if (waiters_.empty()) {
    if (!made) failure_ = made.failure();
    return;
  }
  for (const auto& waiter : std::exchange(waiters_, {})) waiter(made);
}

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

void WebViewWindow::close() {
  if (!state_) return;
  state_->closing = true;
  state_->close_controller();
  if (state_->window != nullptr) DestroyWindow(state_->window);
}

}  // namespace dorv::platform
