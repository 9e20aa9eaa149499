// The application shell on Win32: a message loop on the main thread, dialogs
// shown by the background threads that ask for them (a message box runs its
// own loop on the asking thread, so the main loop never waits), and requests
// from any thread posted to a message-only window.
//
// The WebView2 SDK is not part of this build, so no main window can be built
// here: building one fails with a text that the startup shows like any other
// window failure.
#include "platform/native_shell.h"

// windows.h before every other system header.
#include "platform/windows/win32.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/thread.h"

namespace dorv::platform {
namespace {

constexpr UINT run_request = WM_APP + 1;   // lParam: a heap std::function<void()>
constexpr UINT exit_request = WM_APP + 2;  // wParam: the exit code
constexpr wchar_t window_class[] = L"DorvDesktopMessages";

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

PCWSTR task_dialog_icon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::information:
      return TD_INFORMATION_ICON;
    case MessageIcon::warning:
      return TD_WARNING_ICON;
    case MessageIcon::error:
      return TD_ERROR_ICON;
  }
  return TD_INFORMATION_ICON;
}

// A module loaded for as long as this lives.
class Library {
 public:
  explicit Library(const wchar_t* name) : module_(LoadLibraryW(name)) {}
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  FARPROC find(const char* name) const { return module_ != nullptr ? GetProcAddress(module_, name) : nullptr; }

 private:
  HMODULE module_;
};

// What the program takes from Common Controls 6, which the manifest asks
// for. A program started without them (a copy without the manifest, an older
// system) finds none of it and falls back to MessageBoxW.
struct CommonControls {
  HRESULT(WINAPI* task_dialog)(const TASKDIALOGCONFIG*, int*, int*, BOOL*) = nullptr;
  BOOL(WINAPI* set_subclass)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR) = nullptr;
  BOOL(WINAPI* remove_subclass)(HWND, SUBCLASSPROC, UINT_PTR) = nullptr;
  LRESULT(WINAPI* default_procedure)(HWND, UINT, WPARAM, LPARAM) = nullptr;

  bool complete() const {
    return task_dialog != nullptr && set_subclass != nullptr && remove_subclass != nullptr &&
           default_procedure != nullptr;
  }
};

template <class Function>
void look_up(const Library& library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(library.find(name)));
}

const CommonControls& common_controls() {
  static const Library library(L"comctl32.dll");
  static const CommonControls found = [] {
    CommonControls controls;
    look_up(library, "TaskDialogIndirect", controls.task_dialog);
    look_up(library, "SetWindowSubclass", controls.set_subclass);
    look_up(library, "RemoveWindowSubclass", controls.remove_subclass);
    look_up(library, "DefSubclassProc", controls.default_procedure);
    return controls;
  }();
  return found;
}

constexpr UINT_PTR cancellation_subclass = 1;

// Wine's task dialog (8.0) drops the IDCANCEL that Escape and the close
// button send when it has no Cancel button, whatever its flags say, so there
// the question could not be dismissed at all. Ending the dialog with IDCANCEL
// here is what Windows does by itself.
LRESULT CALLBACK end_on_cancel(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR /*id*/,
                               DWORD_PTR /*data*/) {
  const CommonControls& controls = common_controls();
  if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
    return 0;
  }
  if (message == WM_NCDESTROY) controls.remove_subclass(dialog, &end_on_cancel, cancellation_subclass);
  return controls.default_procedure(dialog, message, wparam, lparam);
}

// MessageBoxW's MB_SETFOREGROUND, which a task dialog without an owner window
// lacks: it would otherwise open behind whatever has the focus.
HRESULT CALLBACK on_task_dialog_event(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR) {
  if (notification == TDN_CREATED) {
    common_controls().set_subclass(dialog, &end_on_cancel, cancellation_subclass, 0);
    SetForegroundWindow(dialog);
  }
  return S_OK;
}

// A Yes/No question that may also be dismissed: Escape and the title bar's
// close button give IDCANCEL, which a MB_YESNO box on Windows never allows.
// Nothing when the task dialog is missing or fails to open.
std::optional<MessageAnswer> ask_with_task_dialog(const std::wstring& text, const std::wstring& title,
                                                  MessageIcon icon) {
  const CommonControls& controls = common_controls();
  if (!controls.complete()) return std::nullopt;
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = nullptr;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_YES_BUTTON | TDCBF_NO_BUTTON;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = task_dialog_icon(icon);
  config.pszContent = text.c_str();
  config.nDefaultButton = IDYES;
  config.pfCallback = &on_task_dialog_event;
  int button = 0;
  if (FAILED(controls.task_dialog(&config, &button, nullptr, nullptr))) return std::nullopt;
  switch (button) {
    case IDYES:
      return MessageAnswer::yes;
    case IDNO:
      return MessageAnswer::no;
    default:
      return MessageAnswer::dismissed;
  }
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

  // Dismissing an OK box is as good as OK, so those stay plain message boxes.
  MessageAnswer show_message(std::string_view text, MessageIcon icon, MessageButtons buttons) override {
    const std::wstring wide_text = win32::wide(text);
    const std::wstring title = win32::wide(product_name_);
    if (buttons == MessageButtons::yes_no) {
      if (auto answer = ask_with_task_dialog(wide_text, title, icon)) return *answer;
    }
    const UINT kind = buttons == MessageButtons::yes_no ? MB_YESNO : MB_OK;
    const int answer =
        MessageBoxW(nullptr, wide_text.c_str(), title.c_str(), kind | icon_flag(icon) | MB_SETFOREGROUND);
    if (answer == IDYES || answer == IDOK) return MessageAnswer::yes;
    // Anything else is no answer: Wine's Yes/No box closes with IDCANCEL on
    // Escape, and a box that could not be shown gives 0.
    return answer == IDNO ? MessageAnswer::no : MessageAnswer::dismissed;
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
