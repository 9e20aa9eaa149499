// The environment, the controller, the web view and its settings: every
// method of their interfaces, in the header's order. What the program uses
// is carried out and recorded; the rest records "not_implemented" and says
// E_NOTIMPL, so a test sees at once when the program reaches beyond what
// this stand-in knows.
#pragma once

#include "com_object.h"
#include "events.h"
#include "standin.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace dorv::standin {

class Settings final
    : public ComObject<ICoreWebView2Settings3, ICoreWebView2Settings, ICoreWebView2Settings2> {
 public:
  HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) override {
    return give_value<BOOL>(script_, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) override {
    return put("IsScriptEnabled", script_, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) override {
    return give_value<BOOL>(web_message_, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) override {
    return put("IsWebMessageEnabled", web_message_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) override {
    return give_value<BOOL>(script_dialogs_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) override {
    return put("AreDefaultScriptDialogsEnabled", script_dialogs_, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) override {
    return give_value<BOOL>(status_bar_, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override {
    return put("IsStatusBarEnabled", status_bar_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) override {
    return give_value<BOOL>(dev_tools_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
    return put("AreDevToolsEnabled", dev_tools_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) override {
    return give_value<BOOL>(context_menus_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override {
    return put("AreDefaultContextMenusEnabled", context_menus_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) override {
    return give_value<BOOL>(host_objects_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) override {
    return put("AreHostObjectsAllowed", host_objects_, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) override {
    return give_value<BOOL>(zoom_control_, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override {
    return put("IsZoomControlEnabled", zoom_control_, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) override {
    return give_value<BOOL>(error_page_, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) override {
    return put("IsBuiltInErrorPageEnabled", error_page_, value);
  }
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override { return give_string(user_agent_, value); }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* value) override {
    return give_value<BOOL>(accelerator_keys_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override {
    return put("AreBrowserAcceleratorKeysEnabled", accelerator_keys_, value);
  }

  bool browser_keys() const { return accelerator_keys_; }
  bool zoom_control() const { return zoom_control_; }

 private:
  static HRESULT put(const char* name, bool& setting, BOOL value);

  // The runtime's defaults: everything on.
  bool script_ = true;
  bool web_message_ = true;
  bool script_dialogs_ = true;
  bool status_bar_ = true;
  bool dev_tools_ = true;
  bool context_menus_ = true;
  bool host_objects_ = true;
  bool zoom_control_ = true;
  bool error_page_ = true;
  bool accelerator_keys_ = true;
  std::wstring user_agent_ =
      L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
      L"Safari/537.36 Edg/120.0.0.0";
};

template <class Handler>
using Handlers = std::vector<std::pair<INT64, ComRef<Handler>>>;

// One more handler of an event, its token the next after `last_token`.
template <class Handler>
HRESULT add_handler(Handlers<Handler>& handlers, INT64& last_token, Handler* handler,
                    EventRegistrationToken* token) {
  if (handler == nullptr || token == nullptr) return E_POINTER;
  token->value = ++last_token;
  handlers.emplace_back(token->value, ComRef<Handler>::share(handler));
  return S_OK;
}

// The handler of the token, taken out of the list (none for a token not
// there): the caller lets go of it once it is done, since releasing a
// handler may run the program's code, which may add or remove handlers.
template <class Handler>
ComRef<Handler> take_handler(Handlers<Handler>& handlers, EventRegistrationToken token) {
  auto kept = std::find_if(handlers.begin(), handlers.end(),
                           [&](const auto& held) { return held.first == token.value; });
  if (kept == handlers.end()) return {};
  auto handler = std::move(kept->second);
  handlers.erase(kept);
  return handler;
}

// Through ICoreWebView2_24, as the runtime of the SDK built against offers it.
class WebView final
    : public ComObject<ICoreWebView2_24, ICoreWebView2, ICoreWebView2_2, ICoreWebView2_3, ICoreWebView2_4,
                       ICoreWebView2_5, ICoreWebView2_6, ICoreWebView2_7, ICoreWebView2_8, ICoreWebView2_9,
                       ICoreWebView2_10, ICoreWebView2_11, ICoreWebView2_12, ICoreWebView2_13,
                       ICoreWebView2_14, ICoreWebView2_15, ICoreWebView2_16, ICoreWebView2_17,
                       ICoreWebView2_18, ICoreWebView2_19, ICoreWebView2_20, ICoreWebView2_21,
                       ICoreWebView2_22, ICoreWebView2_23> {
 public:
  WebView();

  // As a runtime of the age a test plays (newer_than_runtime, standin.h).
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;

  // The newest web view whose controller is not closed: the one commands
  // act on. Null when there is none.
  static WebView* newest();

  // The controller closed: nothing fires any more, and the program's
  // handlers are let go, as the runtime does.
  void close();

  // What the commands fire (see standin.cpp).
  void begin_navigation(std::wstring uri, bool user_initiated);
  void frame_navigation(std::wstring uri);
  void new_window(std::wstring uri);
  void script_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, std::wstring message,
                     std::function<void(bool accepted)> then = nullptr);
  // The page has a leave-page handler, and the person has acted in it.
  void guard_leaving() { guards_leaving_ = true; }
  void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, bool environment_first = false);
  void resource(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);
  void download(std::wstring suggested_path);
  void window_close();
  void failing_navigation(std::wstring uri);
  void page_answers();
  void report_focus();
  void dpi_changed(UINT dpi, int width, int height);
  void report_minmax();
  // The page asks for a permission: PermissionRequested. A page whose
  // origin was allowed notifications shows one: NotificationReceived.
  void permission_requested(COREWEBVIEW2_PERMISSION_KIND kind, std::wstring uri);
  void notification(std::wstring origin, std::wstring title);
  // The browser process ends: `gone` closes the controller before the
  // program hears of it; `environment_hears` raises the environment's
  // BrowserProcessExited, before or after ProcessFailed.
  void on_browser_gone(std::function<void()> gone, std::function<void()> environment_hears) {
    browser_gone_ = std::move(gone);
    environment_hears_ = std::move(environment_hears);
  }
  // A key pressed while the page has the focus: the controller hears it
  // through `pressed`.
  void press_key(const KeyPress& press);
  void on_key(std::function<void(const KeyPress&, bool browser_keys)> pressed) {
    key_pressed_ = std::move(pressed);
  }
  // What its controller does as a page loads and when a test asks for its
  // zoom (browser.cpp).
  struct BrowserHooks {
    std::function<void()> content_loading;  // after the ContentLoading event
    std::function<void()> report_zoom;
  };
  void on_browser(BrowserHooks hooks) { browser_ = std::move(hooks); }
  void report_zoom() {
    if (!closed_ && browser_.report_zoom) browser_.report_zoom();
  }
  bool zoom_control() const { return settings_->zoom_control(); }
  // The parent window holding the controller's own, once there is one.
  void place_in(HWND parent, HWND child) {
    parent_ = parent;
    child_ = child;
  }

  // ICoreWebView2
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    if (closed_) return invalid_state("get_Source");
    return give_string(source_, uri);
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return not_implemented("NavigateToString"); }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return add(navigation_starting_, "NavigationStarting", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
    return remove(navigation_starting_, "NavigationStarting", token);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                               EventRegistrationToken* token) override {
    return add(content_loading_, "ContentLoading", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override {
    return remove(content_loading_, "ContentLoading", token);
  }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*,
                                              EventRegistrationToken*) override {
    return not_implemented("add_SourceChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override {
    return not_implemented("remove_SourceChanged");
  }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                               EventRegistrationToken*) override {
    return not_implemented("add_HistoryChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override {
    return not_implemented("remove_HistoryChanged");
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    return add(navigation_completed_, "NavigationCompleted", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
    return remove(navigation_completed_, "NavigationCompleted", token);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                        EventRegistrationToken* token) override {
    return add(frame_navigation_starting_, "FrameNavigationStarting", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override {
    return remove(frame_navigation_starting_, "FrameNavigationStarting", token);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,
                                                         EventRegistrationToken*) override {
    return not_implemented("add_FrameNavigationCompleted");
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override {
    return not_implemented("remove_FrameNavigationCompleted");
  }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    return add(script_dialog_opening_, "ScriptDialogOpening", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) override {
    return remove(script_dialog_opening_, "ScriptDialogOpening", token);
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    return add(permission_requested_, "PermissionRequested", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override {
    return remove(permission_requested_, "PermissionRequested", token);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    return add(process_failed_, "ProcessFailed", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
    return remove(process_failed_, "ProcessFailed", token);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override {
    return not_implemented("RemoveScriptToExecuteOnDocumentCreated");
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                           ICoreWebView2CapturePreviewCompletedHandler*) override {
    return not_implemented("CapturePreview");
  }
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override {
    return not_implemented("PostWebMessageAsJson");
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override {
    return not_implemented("PostWebMessageAsString");
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler*,
                                                   EventRegistrationToken*) override {
    return not_implemented("add_WebMessageReceived");
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) override {
    return not_implemented("remove_WebMessageReceived");
  }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return not_implemented("CallDevToolsProtocolMethod");
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override {
    return not_implemented("get_BrowserProcessId");
  }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return not_implemented("get_CanGoBack"); }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return not_implemented("get_CanGoForward"); }
  HRESULT STDMETHODCALLTYPE GoBack() override { return not_implemented("GoBack"); }
  HRESULT STDMETHODCALLTYPE GoForward() override { return not_implemented("GoForward"); }
  HRESULT STDMETHODCALLTYPE
  GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) override {
    return not_implemented("GetDevToolsProtocolEventReceiver");
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return not_implemented("Stop"); }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return add(new_window_requested_, "NewWindowRequested", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
    return remove(new_window_requested_, "NewWindowRequested", token);
  }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*,
                                                     EventRegistrationToken*) override {
    return not_implemented("add_DocumentTitleChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override {
    return not_implemented("remove_DocumentTitleChanged");
  }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override {
    return not_implemented("get_DocumentTitle");
  }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override {
    return not_implemented("AddHostObjectToScript");
  }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override {
    return not_implemented("RemoveHostObjectFromScript");
  }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return not_implemented("OpenDevToolsWindow"); }
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      ICoreWebView2ContainsFullScreenElementChangedEventHandler*, EventRegistrationToken*) override {
    return not_implemented("add_ContainsFullScreenElementChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) override {
    return not_implemented("remove_ContainsFullScreenElementChanged");
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override {
    return not_implemented("get_ContainsFullScreenElement");
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    return add(web_resource_requested_, "WebResourceRequested", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override {
    return remove(web_resource_requested_, "WebResourceRequested", token);
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE
  RemoveWebResourceRequestedFilter(const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    return not_implemented("RemoveWebResourceRequestedFilter");
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    return add(window_close_requested_, "WindowCloseRequested", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) override {
    return remove(window_close_requested_, "WindowCloseRequested", token);
  }

  // ICoreWebView2_2
  HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(
      ICoreWebView2WebResourceResponseReceivedEventHandler*, EventRegistrationToken*) override {
    return not_implemented("add_WebResourceResponseReceived");
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventRegistrationToken) override {
    return not_implemented("remove_WebResourceResponseReceived");
  }
  HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest*) override {
    return not_implemented("NavigateWithWebResourceRequest");
  }
  HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(ICoreWebView2DOMContentLoadedEventHandler*,
                                                 EventRegistrationToken*) override {
    return not_implemented("add_DOMContentLoaded");
  }
  HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken) override {
    return not_implemented("remove_DOMContentLoaded");
  }
  HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager**) override {
    return not_implemented("get_CookieManager");
  }
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment**) override {
    return not_implemented("get_Environment");
  }

  // ICoreWebView2_3
  HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler*) override {
    return not_implemented("TrySuspend");
  }
  HRESULT STDMETHODCALLTYPE Resume() override { return not_implemented("Resume"); }
  HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL*) override { return not_implemented("get_IsSuspended"); }
  HRESULT STDMETHODCALLTYPE
  SetVirtualHostNameToFolderMapping(LPCWSTR, LPCWSTR, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND) override {
    return not_implemented("SetVirtualHostNameToFolderMapping");
  }
  HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR) override {
    return not_implemented("ClearVirtualHostNameToFolderMapping");
  }

  // ICoreWebView2_4
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler*,
                                             EventRegistrationToken*) override {
    return not_implemented("add_FrameCreated");
  }
  HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken) override {
    return not_implemented("remove_FrameCreated");
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                 EventRegistrationToken* token) override {
    return add(download_starting_, "DownloadStarting", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) override {
    return remove(download_starting_, "DownloadStarting", token);
  }

  // ICoreWebView2_5
  HRESULT STDMETHODCALLTYPE add_ClientCertificateRequested(
      ICoreWebView2ClientCertificateRequestedEventHandler*, EventRegistrationToken*) override {
    return not_implemented("add_ClientCertificateRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_ClientCertificateRequested(EventRegistrationToken) override {
    return not_implemented("remove_ClientCertificateRequested");
  }
  // ICoreWebView2_6
  HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() override {
    return not_implemented("OpenTaskManagerWindow");
  }
  // ICoreWebView2_7
  HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR, ICoreWebView2PrintSettings*,
                                       ICoreWebView2PrintToPdfCompletedHandler*) override {
    return not_implemented("PrintToPdf");
  }
  // ICoreWebView2_8
  HRESULT STDMETHODCALLTYPE add_IsMutedChanged(ICoreWebView2IsMutedChangedEventHandler*,
                                               EventRegistrationToken*) override {
    return not_implemented("add_IsMutedChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_IsMutedChanged(EventRegistrationToken) override {
    return not_implemented("remove_IsMutedChanged");
  }
  HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL*) override { return not_implemented("get_IsMuted"); }
  HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL) override { return not_implemented("put_IsMuted"); }
  HRESULT STDMETHODCALLTYPE add_IsDocumentPlayingAudioChanged(
      ICoreWebView2IsDocumentPlayingAudioChangedEventHandler*, EventRegistrationToken*) override {
    return not_implemented("add_IsDocumentPlayingAudioChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_IsDocumentPlayingAudioChanged(EventRegistrationToken) override {
    return not_implemented("remove_IsDocumentPlayingAudioChanged");
  }
  HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL*) override {
    return not_implemented("get_IsDocumentPlayingAudio");
  }
  // ICoreWebView2_9
  HRESULT STDMETHODCALLTYPE add_IsDefaultDownloadDialogOpenChanged(
      ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler*, EventRegistrationToken*) override {
    return not_implemented("add_IsDefaultDownloadDialogOpenChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_IsDefaultDownloadDialogOpenChanged(EventRegistrationToken) override {
    return not_implemented("remove_IsDefaultDownloadDialogOpenChanged");
  }
  HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen(BOOL*) override {
    return not_implemented("get_IsDefaultDownloadDialogOpen");
  }
  HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() override {
    return not_implemented("OpenDefaultDownloadDialog");
  }
  HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() override {
    return not_implemented("CloseDefaultDownloadDialog");
  }
  HRESULT STDMETHODCALLTYPE
  get_DefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT*) override {
    return not_implemented("get_DefaultDownloadDialogCornerAlignment");
  }
  HRESULT STDMETHODCALLTYPE
  put_DefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT) override {
    return not_implemented("put_DefaultDownloadDialogCornerAlignment");
  }
  HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin(POINT*) override {
    return not_implemented("get_DefaultDownloadDialogMargin");
  }
  HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin(POINT) override {
    return not_implemented("put_DefaultDownloadDialogMargin");
  }
  // ICoreWebView2_10
  HRESULT STDMETHODCALLTYPE add_BasicAuthenticationRequested(
      ICoreWebView2BasicAuthenticationRequestedEventHandler*, EventRegistrationToken*) override {
    return not_implemented("add_BasicAuthenticationRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_BasicAuthenticationRequested(EventRegistrationToken) override {
    return not_implemented("remove_BasicAuthenticationRequested");
  }
  // ICoreWebView2_11
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession(
      LPCWSTR, LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return not_implemented("CallDevToolsProtocolMethodForSession");
  }
  HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
    return not_implemented("add_ContextMenuRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventRegistrationToken) override {
    return not_implemented("remove_ContextMenuRequested");
  }
  // ICoreWebView2_12
  HRESULT STDMETHODCALLTYPE add_StatusBarTextChanged(ICoreWebView2StatusBarTextChangedEventHandler*,
                                                     EventRegistrationToken*) override {
    return not_implemented("add_StatusBarTextChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_StatusBarTextChanged(EventRegistrationToken) override {
    return not_implemented("remove_StatusBarTextChanged");
  }
  HRESULT STDMETHODCALLTYPE get_StatusBarText(LPWSTR*) override {
    return not_implemented("get_StatusBarText");
  }
  // ICoreWebView2_13
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile**) override {
    return not_implemented("get_Profile");
  }
  // ICoreWebView2_14
  HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(
      ICoreWebView2ServerCertificateErrorDetectedEventHandler*, EventRegistrationToken*) override {
    return not_implemented("add_ServerCertificateErrorDetected");
  }
  HRESULT STDMETHODCALLTYPE remove_ServerCertificateErrorDetected(EventRegistrationToken) override {
    return not_implemented("remove_ServerCertificateErrorDetected");
  }
  HRESULT STDMETHODCALLTYPE ClearServerCertificateErrorActions(
      ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler*) override {
    return not_implemented("ClearServerCertificateErrorActions");
  }
  // ICoreWebView2_15
  HRESULT STDMETHODCALLTYPE add_FaviconChanged(ICoreWebView2FaviconChangedEventHandler*,
                                               EventRegistrationToken*) override {
    return not_implemented("add_FaviconChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_FaviconChanged(EventRegistrationToken) override {
    return not_implemented("remove_FaviconChanged");
  }
  HRESULT STDMETHODCALLTYPE get_FaviconUri(LPWSTR*) override { return not_implemented("get_FaviconUri"); }
  HRESULT STDMETHODCALLTYPE GetFavicon(COREWEBVIEW2_FAVICON_IMAGE_FORMAT,
                                       ICoreWebView2GetFaviconCompletedHandler*) override {
    return not_implemented("GetFavicon");
  }
  // ICoreWebView2_16
  HRESULT STDMETHODCALLTYPE Print(ICoreWebView2PrintSettings*, ICoreWebView2PrintCompletedHandler*) override {
    return not_implemented("Print");
  }
  HRESULT STDMETHODCALLTYPE ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND) override {
    return not_implemented("ShowPrintUI");
  }
  HRESULT STDMETHODCALLTYPE PrintToPdfStream(ICoreWebView2PrintSettings*,
                                             ICoreWebView2PrintToPdfStreamCompletedHandler*) override {
    return not_implemented("PrintToPdfStream");
  }
  // ICoreWebView2_17
  HRESULT STDMETHODCALLTYPE PostSharedBufferToScript(ICoreWebView2SharedBuffer*,
                                                     COREWEBVIEW2_SHARED_BUFFER_ACCESS, LPCWSTR) override {
    return not_implemented("PostSharedBufferToScript");
  }
  // ICoreWebView2_18
  HRESULT STDMETHODCALLTYPE add_LaunchingExternalUriScheme(
      ICoreWebView2LaunchingExternalUriSchemeEventHandler*, EventRegistrationToken*) override {
    return not_implemented("add_LaunchingExternalUriScheme");
  }
  HRESULT STDMETHODCALLTYPE remove_LaunchingExternalUriScheme(EventRegistrationToken) override {
    return not_implemented("remove_LaunchingExternalUriScheme");
  }
  // ICoreWebView2_19
  HRESULT STDMETHODCALLTYPE get_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL*) override {
    return not_implemented("get_MemoryUsageTargetLevel");
  }
  HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL) override {
    return not_implemented("put_MemoryUsageTargetLevel");
  }
  // ICoreWebView2_20
  HRESULT STDMETHODCALLTYPE get_FrameId(UINT32*) override { return not_implemented("get_FrameId"); }
  // ICoreWebView2_21
  HRESULT STDMETHODCALLTYPE
  ExecuteScriptWithResult(LPCWSTR, ICoreWebView2ExecuteScriptWithResultCompletedHandler*) override {
    return not_implemented("ExecuteScriptWithResult");
  }
  // ICoreWebView2_22
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sources) override;
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS) override {
    return not_implemented("RemoveWebResourceRequestedFilterWithRequestSourceKinds");
  }
  // ICoreWebView2_23
  HRESULT STDMETHODCALLTYPE
  PostWebMessageAsJsonWithAdditionalObjects(LPCWSTR, ICoreWebView2ObjectCollectionView*) override {
    return not_implemented("PostWebMessageAsJsonWithAdditionalObjects");
  }
  // ICoreWebView2_24
  HRESULT STDMETHODCALLTYPE add_NotificationReceived(ICoreWebView2NotificationReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    return add(notification_received_, "NotificationReceived", handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NotificationReceived(EventRegistrationToken token) override {
    return remove(notification_received_, "NotificationReceived", token);
  }

 private:
  ~WebView() override;

  struct Filter {
    std::wstring pattern;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sources;
  };

  // A call on a web view whose controller is closed, refused as the runtime
  // refuses it, and recorded: the program should not make it.
  static HRESULT invalid_state(std::string_view method);

  template <class Handler>
  HRESULT add(Handlers<Handler>& handlers, const char* event, Handler* handler,
              EventRegistrationToken* token);
  template <class Handler>
  HRESULT remove(Handlers<Handler>& handlers, const char* event, EventRegistrationToken token);
  template <class Handler, class Args>
  void fire(const Handlers<Handler>& handlers, Args* args);

  bool filtered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const;
  // WebResourceRequested for `uri`; `then` hears the status of the response
  // the handlers gave (200 when none).
  void request_resource(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                        std::function<void(int)> then);
  void end_navigation(const std::wstring& uri, UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status);
  void still_busy();

  ComRef<Settings> settings_;
  std::wstring source_ = L"about:blank";
  bool error_page_ = false;  // the last navigation failed: the runtime's error page shows
  bool busy_ = false;  // the page does not answer
  bool guards_leaving_ = false;  // leaving the page asks first
  int scripts_added_ = 0;  // by AddScriptToExecuteOnDocumentCreated
  int scripts_ready_ = 0;  // … and in place
  HWND parent_ = nullptr;
  HWND child_ = nullptr;
  std::function<void()> browser_gone_;
  std::function<void()> environment_hears_;
  std::function<void(const KeyPress&, bool)> key_pressed_;
  BrowserHooks browser_;
  std::vector<Filter> filters_;
  bool closed_ = false;
  INT64 last_token_ = 0;
  UINT64 last_navigation_ = 0;
  int last_script_ = 0;

  Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  Handlers<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting_;
  Handlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
  Handlers<ICoreWebView2ContentLoadingEventHandler> content_loading_;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_;
  Handlers<ICoreWebView2WindowCloseRequestedEventHandler> window_close_requested_;
  Handlers<ICoreWebView2ScriptDialogOpeningEventHandler> script_dialog_opening_;
  Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested_;
  Handlers<ICoreWebView2DownloadStartingEventHandler> download_starting_;
  Handlers<ICoreWebView2PermissionRequestedEventHandler> permission_requested_;
  Handlers<ICoreWebView2NotificationReceivedEventHandler> notification_received_;
  std::set<std::wstring> notifying_origins_;  // allowed notifications
};

class Controller final : public ComObject<ICoreWebView2Controller> {
 public:
  Controller(ComRef<ICoreWebView2Environment> environment, HWND parent);

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  // The zoom and the focus: browser.cpp.
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) override;
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) override;
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* handler,
                                                  EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override {
    return not_implemented("SetBoundsAndZoomFactor");
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                   EventRegistrationToken*) override {
    return not_implemented("add_MoveFocusRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override {
    return not_implemented("remove_MoveFocusRequested");
  }
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                         EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                          EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                      EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override { return give_value(parent_, parent); }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return not_implemented("put_ParentWindow"); }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override;

  // What the page's own window tells its controller (browser.cpp): it got
  // or lost the keyboard focus; the wheel turned over it with Ctrl held.
  void focus_changed(bool got);
  void wheel_zoom(bool in);

 private:
  ~Controller() override;

  HRESULT refuse_if_closed(std::string_view method) const;
  void destroy_child();
  void key_pressed(const KeyPress& press, bool browser_keys);
  void raise_key(COREWEBVIEW2_KEY_EVENT_KIND kind, const KeyPress& press, bool browser_keys);

  // ---- what the browser itself does (browser.cpp) ----
  // The runtime's own window inside the parent: the page, which takes the
  // keyboard focus and the wheel.
  HWND make_page_window();
  // What the browser does with a key let through to it.
  void browser_action(const KeyPress& press);
  // One of the browser's zoom levels up (1) or down (-1), as the person asks.
  void zoom_step(int direction, const char* by);
  void change_zoom(double factor, const char* by);
  // A new document: the person's zoom is only for the page they chose it on.
  void content_loading();
  // Shown again, once the window is back from the taskbar: the runtime's
  // focus tracking hands the focus to the parent window.
  void track_focus_after_restore();
  void let_go_of_browser_handlers();
  template <class Handler>
  HRESULT add_to(Handlers<Handler>& handlers, const char* event, Handler* handler,
                 EventRegistrationToken* token);
  template <class Handler>
  HRESULT remove_from(Handlers<Handler>& handlers, const char* event, EventRegistrationToken token);

  ComRef<ICoreWebView2Environment> environment_;
  ComRef<WebView> view_;
  HWND parent_;
  HWND child_ = nullptr;  // the runtime's own window inside the parent
  RECT bounds_{};
  bool visible_ = true;
  bool closed_ = false;
  INT64 last_token_ = 0;
  Handlers<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_key_pressed_;
  double zoom_ = 1.0;  // the page's
  double default_zoom_ = 1.0;  // the runtime's: 100 %, then the last the program set
  Handlers<ICoreWebView2ZoomFactorChangedEventHandler> zoom_factor_changed_;
  Handlers<ICoreWebView2FocusChangedEventHandler> got_focus_;
  Handlers<ICoreWebView2FocusChangedEventHandler> lost_focus_;
};

class Environment final
    : public ComObject<ICoreWebView2Environment5, ICoreWebView2Environment, ICoreWebView2Environment2,
                       ICoreWebView2Environment3, ICoreWebView2Environment4> {
 public:
  Environment();
  // Its browser process ended, and every controller made in it with it.
  void lose_browser() {
    browser_gone_ = true;
    open_controllers_ = 0;
  }
  // A controller is made in it: a browser process ended before is replaced.
  void bind_browser();
  // BrowserProcessExited, to the program's handlers.
  void report_browser_exit(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind);
  // Every environment's browser process ended, whether or not a web view
  // was made in it.
  static void lose_every_browser();
  // The browser process ends normally once its last controller is closed.
  void controller_opened() { ++open_controllers_; }
  void controller_closed();
  // Asks the parent window of every controller still on its way to close.
  static void close_waiting_parents();

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override {
    return not_implemented("get_BrowserVersionString");
  }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) override {
    return not_implemented("add_NewBrowserVersionAvailable");
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
    return not_implemented("remove_NewBrowserVersionAvailable");
  }
  // ICoreWebView2Environment2 to 4
  HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR, LPCWSTR, IStream*, LPCWSTR,
                                                     ICoreWebView2WebResourceRequest**) override {
    return not_implemented("CreateWebResourceRequest");
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(
      HWND, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*) override {
    return not_implemented("CreateCoreWebView2CompositionController");
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo**) override {
    return not_implemented("CreateCoreWebView2PointerInfo");
  }
  HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND, IUnknown**) override {
    return not_implemented("GetAutomationProviderForWindow");
  }
  // ICoreWebView2Environment5
  HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) override;

 private:
  ~Environment() override;

  bool browser_gone_ = false;
  int open_controllers_ = 0;
  INT64 last_token_ = 0;
  Handlers<ICoreWebView2BrowserProcessExitedEventHandler> browser_process_exited_;
};

// "0x…", the handle's value as the record writes it.
std::string hex(const void* handle);

// A zoom factor as the record writes it: "1.10".
std::string zoom_text(double factor);

}  // namespace dorv::standin
