// The application shell on Win32: a message loop on the main thread, dialogs
// shown by the background threads that ask for them (dialogs.cpp), and
// requests from any thread posted to a message-only window.
//
// The WebView2 SDK is not part of this build, so no main window can be built
// here: building one fails with a text that the startup shows like any other
// window failure.
#include "platform/native_shell.h"

// windows.h before every other system header.
#include "platform/windows/win32.h"

#include <objbase.h>
#include <shellapi.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/thread.h"
#include "platform/windows/com.h"
#include "platform/windows/dialogs.h"

namespace dorv::platform {
namespace {

constexpr UINT run_request = WM_APP + 1;   // lParam: a heap std::function<void()>
constexpr UINT exit_request = WM_APP + 2;  // wParam: the exit code
constexpr wchar_t window_class[] = L"DorvDesktopMessages";

class Win32Shell final : public Shell {
 public:
  explicit Win32Shell(std::string product_name) : product_name_(std::move(product_name)) {}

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

  // Runs `request` on the UI thread.
  void post(std::function<void()> request) {
    auto owned = std::make_unique<std::function<void()>>(std::move(request));
    if (PostMessageW(messages_, run_request, 0, reinterpret_cast<LPARAM>(owned.get()))) owned.release();
  }

  // ---- the Shell seam ----------------------------------------------------------

  MessageAnswer show_message(std::string_view text, MessageIcon icon, MessageButtons buttons) override {
    return ask_message(product_name_, text, icon, buttons);
  }

  std::optional<std::filesystem::path> pick_folder(std::string_view title) override {
    return ask_folder(title);
  }

  Status build_window(const WindowSettings& /*settings*/) override {
    return error("o Microsoft Edge WebView2 não está disponível nesta compilação");
  }

  bool has_window(std::string_view /*label*/) override { return false; }
  void restore_window(std::string_view /*label*/) override {}
  void focus_window(std::string_view /*label*/) override {}
  void run_script(std::string_view /*label*/, std::string /*script*/) override {}
  void intercept_close(std::string_view /*label*/, std::function<void()> /*on_close_request*/) override {}

  // The browser may take its time to start: never on the UI thread.
  void open_in_browser(std::string url) override {
    start_detached_thread([url = std::move(url)] {
      const ComApartment apartment;
      ShellExecuteW(nullptr, L"open", win32::wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    });
  }

  void request_exit(int code) override {
    if (loop_ended_.load() || !PostMessageW(messages_, exit_request, static_cast<WPARAM>(code), 0)) {
      ExitProcess(static_cast<UINT>(code));
    }
  }

  // ---- the loop ------------------------------------------------------------------

  [[noreturn]] void run_loop() {
    MSG message;
    int code = 0;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.hwnd == messages_ && message.message == exit_request) {
        code = static_cast<int>(message.wParam);
        break;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    loop_ended_ = true;
    ExitProcess(static_cast<UINT>(code));
  }

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == run_request) {
      std::unique_ptr<std::function<void()>> request(reinterpret_cast<std::function<void()>*>(lparam));
      (*request)();
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  const std::string product_name_;
  HWND messages_ = nullptr;
  std::atomic<bool> loop_ended_{false};
};

}  // namespace

struct NativeShell {
  Win32Shell shell;
};

// Windows draws the icon from the program's own resources, and has no web
// view here to serve the shell's own origin from.
Result<NativeShell*> open_native_shell(const ShellIdentity& identity, OwnPageSource /*own_pages*/) {
  std::unique_ptr<NativeShell> native(new NativeShell{Win32Shell(identity.product_name)});
  if (auto ready = native->shell.create_message_window(); !ready) return ready.failure();
  return native.release();
}

Shell& shell_of(NativeShell& native) { return native.shell; }

void post_to_ui_thread(NativeShell& native, std::function<void()> work) { native.shell.post(std::move(work)); }

// Windows starts carry no activation token: a later start allows the running
// instance to take the foreground instead (AllowSetForegroundWindow).
void remember_activation_token(NativeShell& /*native*/, std::string /*token*/) {}

void run_event_loop(NativeShell& native, std::function<void()> first) {
  native.shell.post(std::move(first));
  native.shell.run_loop();
}

}  // namespace dorv::platform
