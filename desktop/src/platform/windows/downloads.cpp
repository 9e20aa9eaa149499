#include "platform/windows/downloads.h"

// windows.h before every other system header.
#include <shobjidl.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/windows/com.h"
#include "platform/windows/win32.h"

namespace dorv::platform {
namespace {

// The dialog's title is the program's own words; its buttons are the
// system's, in its language.
Reply ask_save_path(HWND owner, const std::wstring& title, const std::wstring& suggested) {
  const ComApartment apartment;
  if (!apartment.ready()) return std::nullopt;
  ComPointer<IFileSaveDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                              reinterpret_cast<void**>(dialog.out())))) {
    return std::nullopt;
  }
  dialog->SetTitle(title.c_str());
  const std::filesystem::path path(suggested);
  if (!path.filename().empty()) dialog->SetFileName(path.filename().c_str());
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM);
  if (dialog->Show(owner) != S_OK) return std::nullopt;  // cancelled or failed
  ComPointer<IShellItem> item;
  if (FAILED(dialog->GetResult(item.out()))) return std::nullopt;
  wchar_t* chosen = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &chosen)) || chosen == nullptr) return std::nullopt;
  std::wstring result(chosen);
  CoTaskMemFree(chosen);
  return result;
}

// The dialog runs on a thread of its own, so the UI thread never waits for
// it; the download waits (deferred) for the answer, which comes back to the
// UI thread, where every object of the runtime's is used and let go.
void ask_where_to_save(ICoreWebView2DownloadStartingEventArgs* args, HWND owner, const std::wstring& title,
                       const AskAside& ask_aside) {
  auto deferral = std::make_shared<ComPointer<ICoreWebView2Deferral>>();
  if (FAILED(args->GetDeferral(deferral->out()))) return;
  args->put_Handled(TRUE);  // no download bar of the runtime's own
  auto download = std::make_shared<ComPointer<ICoreWebView2DownloadStartingEventArgs>>(
      ComPointer<ICoreWebView2DownloadStartingEventArgs>::share(args));
  LPWSTR suggested_path = nullptr;
  const std::wstring suggested =
      SUCCEEDED(args->get_ResultFilePath(&suggested_path)) ? win32::wide(take_string(suggested_path)) : L"";
  ask_aside([owner, title, suggested] { return ask_save_path(owner, title, suggested); },
            [download, deferral](Reply chosen) {
              if (chosen) {
                (*download)->put_ResultFilePath(chosen->c_str());
              } else {
                (*download)->put_Cancel(TRUE);
              }
              (*deferral)->Complete();
            });
}

}  // namespace

HRESULT save_downloads(ICoreWebView2* view, HWND owner, const std::string& title, const AskAside& ask_aside) {
  ComPointer<ICoreWebView2_4> newer;
  if (FAILED(view->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(newer.out()))) || !newer) {
    return S_OK;  // a runtime without downloads of its own to ask about
  }
  return on(newer.get(), &ICoreWebView2_4::add_DownloadStarting,
            IID_ICoreWebView2DownloadStartingEventHandler,
            [owner, wide_title = win32::wide(title), ask_aside](
                ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
              ask_where_to_save(args, owner, wide_title, ask_aside);
              return S_OK;
            });
}

}  // namespace dorv::platform
