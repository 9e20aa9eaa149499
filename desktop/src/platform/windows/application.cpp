// The application shell on Win32: a message loop on the main thread, dialogs
// shown by the background threads that ask for them (a message box runs its
// own loop on the asking thread, so the main loop never waits), and requests
// from any thread posted to a message-only window.
//
// The WebView2 SDK is not part of this build, so no main window can be built
// here: building one fails with a text that the startup shows like any other
// window failure.
#include "platform/application.h"

// windows.h before every other system header.
#include "platform/windows/win32.h"

#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "platform/single_instance.h"
#include "platform/thread.h"
#include "platform/windows/single_instance_start.h"

namespace dorv::platform {
namespace {

constexpr UINT run_request = WM_APP + 1;   // lParam: a heap std::function<void()>
constexpr UINT exit_request = WM_APP + 2;  // wParam: the exit code
constexpr wchar_t window_class[] = L"DorvDesktopMessages";

[[noreturn]] void broken_assumption(const std::string& text) {
  std::fprintf(stderr, "dorv: %s\n", text.c_str());
  std::abort();
}

// COM for the calling thread, for as long as this lives.
class ComApartment {
 public:
  ComApartment() : ready_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (ready_) CoUninitialize();
  }
  bool ready() const { return ready_; }

 private:
  bool ready_;
};

template <class T>
class ComPointer {
 public:
  ComPointer() = default;
  ComPointer(const ComPointer&) = delete;
  ComPointer& operator=(const ComPointer&) = delete;
  ~ComPointer() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  T** out() { return &pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  T* pointer_ = nullptr;
};

UINT icon_flag(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::information:
      return MB_ICONINFORMATION;
    case MessageIcon::warning:
      return MB_ICONWARNING;
    case MessageIcon::error:
      return MB_ICONERROR;
  }
  return MB_ICONINFORMATION;
}

std::optional<std::filesystem::path> show_folder_picker(std::string_view title) {
  const ComApartment apartment;
  if (!apartment.ready()) return std::nullopt;
  ComPointer<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.out())))) {
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(win32::wide(title).c_str());
  if (dialog->Show(nullptr) != S_OK) return std::nullopt;  // cancelled or failed
  ComPointer<IShellItem> item;
  if (FAILED(dialog->GetResult(item.out()))) return std::nullopt;
  wchar_t* path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return std::nullopt;
  std::filesystem::path folder(path);
  CoTaskMemFree(path);
  return folder;
}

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

  bool show_message(std::string_view text, MessageIcon icon, MessageButtons buttons) override {
    const UINT kind = buttons == MessageButtons::yes_no ? MB_YESNO : MB_OK;
    const int answer = MessageBoxW(nullptr, win32::wide(text).c_str(), win32::wide(product_name_).c_str(),
                                   kind | icon_flag(icon) | MB_SETFOREGROUND);
    return answer == IDYES || answer == IDOK;
  }

  std::optional<std::filesystem::path> pick_folder(std::string_view title) override {
    return show_folder_picker(title);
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

struct Application::State {
  ApplicationBuilder builder;
  std::unique_ptr<Win32Shell> shell;
  std::optional<SingleInstanceGuard> guard;
};

void Application::run() {
  Win32Shell& shell = *state_->shell;
  shell.post([state = state_] {
    if (state->builder.setup == nullptr) return;
    const Status ready = state->builder.setup(AppHandle{state->shell.get()});
    if (!ready) broken_assumption("a preparação do programa falhou: " + error_text(ready));
  });
  shell.run_loop();
}

Result<Application> build_application(const ApplicationBuilder& builder, const AppContext& context) {
  auto state = std::make_unique<Application::State>();
  state->builder = builder;
  state->shell = std::make_unique<Win32Shell>(context.product_name);
  if (auto ready = state->shell->create_message_window(); !ready) return ready.failure();

  if (builder.single_instance != nullptr) {
    auto guard = SingleInstanceGuard::claim(context.identifier, start_of_this_process());
    if (!guard) return guard.failure();
    if (guard->role() == SingleInstanceGuard::Role::handed_over) ExitProcess(0);
    state->guard = std::move(guard).value();
    Win32Shell* shell = state->shell.get();
    const SecondInstanceCallback callback = builder.single_instance;
    state->guard->listen([shell, callback](SecondStart start) {
      shell->post([shell, callback, start = std::move(start)]() mutable {
        callback(AppHandle{shell}, std::move(start.arguments), std::move(start.working_folder));
      });
    });
  }
  return Application(state.release());
}

}  // namespace dorv::platform
