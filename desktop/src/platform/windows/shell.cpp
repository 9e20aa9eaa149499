// The application shell on Win32: a message loop on the main thread, dialogs
// shown by the background threads that ask for them (dialogs.cpp), the main
// window on WebView2 (web_view.cpp), and requests from any thread posted to a
// message-only window. The end of the person's session, which only top-level
// windows hear, comes through the main window (session_end.h).
#include "platform/native_shell.h"

// windows.h before every other system header.
#include "platform/windows/win32.h"

#include <objbase.h>
#include <shellapi.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/paths.h"
#include "platform/shell_base.h"
#include "platform/thread.h"
#include "platform/windows/com.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/session_end.h"
#include "platform/windows/web_view.h"

namespace dorv::platform {
namespace {

constexpr UINT run_request = WM_APP + 1;  // lParam: a heap std::function<void()>
constexpr UINT exit_request = WM_APP + 2;  // wParam: the exit code
constexpr wchar_t window_class[] = L"DorvDesktopMessages";

// The program draws itself at each monitor's scale: without this, Windows
// stretches the whole window as a picture on every display above 100 %,
// and every text in it is blurred. Declared at run time (the manifest
// declares no scaling), before any window exists or anything asks for a
// scale; older systems get the best they offer.
void declare_dpi_awareness() {
  using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  const HMODULE user = GetModuleHandleW(L"user32.dll");
  if (const auto set_context = reinterpret_cast<SetContext>(
          reinterpret_cast<void*>(GetProcAddress(user, "SetProcessDpiAwarenessContext")))) {
    if (set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) ||
        set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) {
      return;
    }
  }
  using SetAwareness = HRESULT(WINAPI*)(int);
  if (const HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
    constexpr int per_monitor = 2;  // PROCESS_PER_MONITOR_DPI_AWARE
    const auto set_awareness = reinterpret_cast<SetAwareness>(
        reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
    if (set_awareness != nullptr && SUCCEEDED(set_awareness(per_monitor))) return;  // shcore stays loaded
    FreeLibrary(shcore);
  }
  SetProcessDPIAware();
}

// Before main, so before any window or scale-dependent call.
[[maybe_unused]] const bool dpi_awareness_declared = (declare_dpi_awareness(), true);

// The reason the system's own screen gives beside the program's name while
// the program holds the session's end, registered on the main window for as
// long as it is held. A system that cannot register it (Wine has only a stub
// that always fails) still has the answer to WM_QUERYENDSESSION, which alone
// holds the end: a failure here is no error.
class SessionEndHeld {
 public:
  SessionEndHeld(HWND window, const std::wstring& reason) : window_(window) {
    ShutdownBlockReasonCreate(window_, reason.c_str());
  }
  ~SessionEndHeld() { ShutdownBlockReasonDestroy(window_); }
  SessionEndHeld(const SessionEndHeld&) = delete;
  SessionEndHeld& operator=(const SessionEndHeld&) = delete;

 private:
  HWND window_;
};

// The shell that took the session's end, for the windows Windows tells of it;
// UI thread only. The session ends for the whole process, whichever of its
// top-level windows hears it.
class Win32Shell;
Win32Shell* session_end_shell = nullptr;

class Win32Shell final : public ShellBase<WebViewWindow> {
 public:
  Win32Shell(std::string product_name, const ShellTexts& texts,
             Result<std::filesystem::path> user_data_folder, OwnPageSource own_pages)
      : ShellBase(texts.leave_page_question),
        product_name_(std::move(product_name)),
        session_end_reason_(win32::wide(texts.session_end_reason)),
        save_dialog_title_(texts.save_dialog_title),
        own_pages_(own_pages),
        ui_thread_(GetCurrentThreadId()),
        web_engine_(std::move(user_data_folder)) {}

  Status create_message_window() {
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = &Win32Shell::window_procedure;
    description.hInstance = GetModuleHandleW(nullptr);
    description.lpszClassName = window_class;
    if (RegisterClassExW(&description) == 0) return error(win32::last_error_text());
    messages_ = CreateWindowExW(0, window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (messages_ == nullptr) return error(win32::last_error_text());
    return Ok{};
  }

  // ---- the end of the person's session, on the UI thread -------------------------

  std::optional<LRESULT> answer_session_end(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_QUERYENDSESSION:
        return session_may_end(window, lparam) ? TRUE : FALSE;
      case WM_ENDSESSION:
        if (wparam != FALSE) end_with_session();
        session_held_.reset();  // the end was called off; the window stays as it was
        return 0;
      default:
        return std::nullopt;
    }
  }

  // ---- the loop ------------------------------------------------------------------

  // The exit request reaches the message window's procedure wherever it is
  // dispatched: by this loop, or by one Windows runs on this thread while a
  // window is moved or sized or a menu is open. WM_QUIT ends such a loop
  // and then this one.
  [[noreturn]] void run_loop() {
    MSG message;
    int code = 0;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (message.message == WM_QUIT) code = static_cast<int>(message.wParam);
    end_process(code);
  }

 private:
  // ---- the hooks of the shell base -----------------------------------------------

  void post_impl(std::function<void()> work) override {
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    if (PostMessageW(messages_, run_request, 0, reinterpret_cast<LPARAM>(owned.get()))) (void)owned.release();
  }

  bool on_ui_thread_impl() const override { return GetCurrentThreadId() == ui_thread_; }

  MessageAnswer show_message_impl(std::string_view text, MessageIcon icon, MessageButtons buttons) override {
    return ask_message(product_name_, text, icon, buttons);
  }

  std::optional<std::filesystem::path> pick_folder_impl(std::string_view title) override {
    return ask_folder(title);
  }

  // The runtime is called on the UI thread, its only thread, and answers
  // there; what comes of it waits there for the window.
  void start_web_engine_impl() override { web_engine_.start(); }

  // The web view is made by the runtime, which answers on the UI thread: the
  // caller waits on its own thread until the window shows or cannot.
  void build_window_impl(const WindowSettings& settings, std::function<void(Status)> ready) override {
    WebViewWindow::Hooks hooks{
        .engine = &web_engine_,
        .product_name = product_name_,
        .leave_page_question = leave_page_question(),
        .save_dialog_title = save_dialog_title_,
        .own_pages = own_pages_,
        .on_destroyed = [this, label = settings.label] { window_destroyed(label); },
    };
    const std::string label = settings.label;
    auto window = WebViewWindow::open(settings, std::move(hooks), [this, label, ready](Status built) {
      // A window that could not be built is forgotten, later: it may be
      // the one calling.
      if (!built) post([this, label] { forget_window(label); });
      ready(std::move(built));
    });
    if (window) add_window(label, std::move(window));
  }

  void restore_window_impl(WebViewWindow& window) override { window.restore(); }
  void focus_window_impl(WebViewWindow& window) override { window.focus(); }
  void run_script_impl(WebViewWindow& window, std::string script) override {
    window.run_script(std::move(script));
  }
  void renew_and_reload_impl(WebViewWindow& window, std::string entry_address) override {
    window.renew_and_reload(std::move(entry_address));
  }
  void intercept_close_impl(WebViewWindow& window, std::function<void()> on_close_request) override {
    window.intercept_close(std::move(on_close_request));
  }

  void intercept_session_end_impl(SessionEndHandlers handlers) override {
    session_end_ = std::move(handlers);
    session_end_shell = this;
  }

  void check_page_impl(WebViewWindow& window, std::shared_ptr<LeaveCheck> check) override {
    window.check_page_before_close(std::move(check));
  }

  // The browser may take its time to start: never on the UI thread.
  void open_in_browser_impl(std::string url) override {
    start_detached_thread([url = std::move(url)] {
      const ComApartment apartment;
      ShellExecuteW(nullptr, L"open", win32::wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    });
  }

  // Every request carries the first code, so the last quit message posted
  // ends the loop with it too. The UI thread, held inside WM_ENDSESSION,
  // runs no loop that could take the request: it ends the process itself.
  void end_loop_impl(int code) override {
    if (held_until_exit_.load()) return;
    if (loop_ended_.load() || !PostMessageW(messages_, exit_request, static_cast<WPARAM>(code), 0)) {
      ExitProcess(static_cast<UINT>(code));
    }
  }

  // ---- the rest, on the UI thread ------------------------------------------------

  [[noreturn]] void end_process(int code) {
    loop_ended_ = true;
    // Each controller is closed before its window goes.
    for_each_window([](WebViewWindow& window) { window.close(); });
    ExitProcess(static_cast<UINT>(code));
  }

  // Windows waits for this answer before it goes on with the session's end,
  // and the person waits with it: it is this message's return value, so the
  // UI thread asks the server itself, within the handler's short bound. A
  // forced end asks nobody, since no answer holds it. Held, the system's own
  // screen lets the person choose.
  bool session_may_end(HWND window, LPARAM flags) {
    if ((flags & ENDSESSION_CRITICAL) != 0 || !session_end_.work_would_be_lost()) {
      session_held_.reset();
      return true;
    }
    if (!session_held_) session_held_.emplace(window, session_end_reason_);
    return false;
  }

  // Windows may end the process as soon as WM_ENDSESSION returns, so the
  // message is held, blocking the UI thread, until the session's close has
  // stopped the server and asks for the exit (within seconds, as it
  // promises). No messages are taken meanwhile: a page's event or a request
  // handled now would act on a program that is going away. An exit already
  // asked for, which the loop has not taken yet, ends the process at once.
  // Held before the code is read: an exit asked for meanwhile either is seen
  // here or sees the hold, and posts nothing.
  [[noreturn]] void end_with_session() {
    held_until_exit_ = true;
    if (!exit_code_asked()) session_end_.on_session_end();
    end_process(wait_for_exit_code());
  }

  // A window that closed by itself ends the program.
  void window_destroyed(const std::string& label) {
    post([this, label] { forget_window(label); });
    request_exit(0);
  }

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == run_request) {
      std::unique_ptr<std::function<void()>> request(reinterpret_cast<std::function<void()>*>(lparam));
      (*request)();
      return 0;
    }
    if (message == exit_request) {
      PostQuitMessage(static_cast<int>(wparam));
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  const std::string product_name_;
  const std::wstring session_end_reason_;
  const std::string save_dialog_title_;
  const OwnPageSource own_pages_;
  const DWORD ui_thread_;
  HWND messages_ = nullptr;
  std::atomic<bool> loop_ended_{false};
  std::atomic<bool> held_until_exit_{false};  // the UI thread waits for the exit inside WM_ENDSESSION
  // UI thread only.
  WebEngine web_engine_;
  SessionEndHandlers session_end_;
  std::optional<SessionEndHeld> session_held_;
};

}  // namespace

std::optional<LRESULT> answer_session_end(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (session_end_shell == nullptr) return std::nullopt;
  return session_end_shell->answer_session_end(window, message, wparam, lparam);
}

struct NativeShell {
  ComApartment apartment;  // the UI thread is a single-threaded apartment, for the web view
  Win32Shell shell;
};

// Windows draws the icon from the program's own resources. The web view
// keeps its data in the user's data folder for the program (beside the
// server's), since its default beside the executable fails under Program
// Files. A data folder that cannot be found does not stop the shell: the
// startup sequence reports it in its own step, after the checks before it.
Result<NativeShell*> open_native_shell(const ShellIdentity& identity, OwnPageSource own_pages) {
  auto data = user_data_folder();
  Result<std::filesystem::path> web_view_data =
      data ? Result<std::filesystem::path>(data.value() / win32::wide(identity.identifier))
           : Result<std::filesystem::path>(data.failure());
  std::unique_ptr<NativeShell> native(new NativeShell{
      ComApartment(),
      Win32Shell(identity.product_name, identity.texts, std::move(web_view_data), own_pages)});
  if (!native->apartment.ready()) return error("não foi possível preparar o COM na thread da interface");
  if (auto ready = native->shell.create_message_window(); !ready) return ready.failure();
  return native.release();
}

Shell& shell_of(NativeShell& native) { return native.shell; }

void post_to_ui_thread(NativeShell& native, std::function<void()> work) {
  native.shell.post(std::move(work));
}

// Windows starts carry no activation token: a second instance allows the running
// instance to take the foreground instead (AllowSetForegroundWindow).
// NOLINTNEXTLINE(performance-unnecessary-value-param): the Linux edition keeps the token it is given
void remember_activation_token(NativeShell& /*native*/, std::string /*token*/) {}

void run_event_loop(NativeShell& native, std::function<void()> first) {
  native.shell.post(std::move(first));
  native.shell.run_loop();
}

}  // namespace dorv::platform
