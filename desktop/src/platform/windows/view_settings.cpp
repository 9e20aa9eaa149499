#include "platform/windows/view_settings.h"

#include <utility>

#include "platform/windows/zoom.h"

namespace dorv::platform {

HRESULT choose_settings(ICoreWebView2* view, ICoreWebView2Controller* controller) {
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
  // F5, Ctrl+R, Ctrl+P, Ctrl+F and the like: a browser's, not this window's;
  // only the zoom keys are let through.
  if (auto newer = options.as<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
    newer->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  }
  return zoom_with_keys(controller);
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

}  // namespace dorv::platform
