#include "platform/windows/dialogs.h"

// windows.h before every other system header.
#include "platform/windows/win32.h"

#include <commctrl.h>
#include <shobjidl.h>

#include <optional>
#include <string>

#include "platform/windows/com.h"

namespace dorv::platform {
namespace {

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
  FARPROC find(const char* name) const {
    return module_ != nullptr ? GetProcAddress(module_, name) : nullptr;
  }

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

}  // namespace

// Dismissing an OK box is as good as OK, so those stay plain message boxes.
MessageAnswer ask_message(const std::string& product_name, std::string_view text, MessageIcon icon,
                          MessageButtons buttons) {
  const std::wstring wide_text = win32::wide(text);
  const std::wstring title = win32::wide(product_name);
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

std::optional<std::filesystem::path> ask_folder(std::string_view title) {
  const ComApartment apartment;
  if (!apartment.ready()) return std::nullopt;
  ComPointer<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(dialog.out())))) {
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

}  // namespace dorv::platform
