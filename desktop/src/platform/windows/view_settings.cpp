#include "platform/windows/view_settings.h"

#include <utility>

#include "platform/windows/browser_keys.h"
#include "platform/windows/com.h"
#include "platform/windows/zoom.h"

namespace dorv::platform {

HRESULT choose_settings(ICoreWebView2* view, ICoreWebView2Controller* controller,
                        const std::shared_ptr<PersonZoom>& zoom) {
  ComPointer<ICoreWebView2Settings> options;
  if (const HRESULT result = view->get_Settings(options.out()); FAILED(result)) return result;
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
    if (const HRESULT result = (options.get()->*choose)(value); FAILED(result)) return result;
  }
  // F5, Ctrl+R, F12 and the like: a browser's, not this window's; only the
  // keys that zoom, find and print are let through.
  if (auto newer = options.as<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
    newer->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  }
  if (const HRESULT result = let_browser_keys_through(controller, zoom); FAILED(result)) return result;
  return keep_person_zoom(view, controller, zoom);
}

LoadEnd load_end_of(ICoreWebView2NavigationCompletedEventArgs* args) {
  BOOL success = TRUE;
  if (FAILED(args->get_IsSuccess(&success)) || success != FALSE) return LoadEnd::shown;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  if (SUCCEEDED(args->get_WebErrorStatus(&status)) &&
      status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED)
    return LoadEnd::cancelled;
  return LoadEnd::failed;
}

PageDialog page_dialog_of(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind) {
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

void hand_over_script_dialog(
    ICoreWebView2ScriptDialogOpeningEventArgs* args,
    const std::function<void(PageDialog, std::function<void(bool accept)>)>& opened) {
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind{};
  if (FAILED(args->get_Kind(&kind))) return;
  const PageDialog dialog = page_dialog_of(kind);
  auto deferral = std::make_shared<ComPointer<ICoreWebView2Deferral>>();
  if (handling_of(dialog) == PageDialogHandling::ask_the_person && FAILED(args->GetDeferral(deferral->out())))
    return;
  auto dialog_args = std::make_shared<ComPointer<ICoreWebView2ScriptDialogOpeningEventArgs>>(
      ComPointer<ICoreWebView2ScriptDialogOpeningEventArgs>::share(args));
  opened(dialog, [deferral, dialog_args](bool accept) {
    if (accept) (*dialog_args)->Accept();
    if (*deferral) (*deferral)->Complete();
  });
}

}  // namespace dorv::platform
