// The events' arguments the stand-in hands to the program's handlers, their
// deferrals, and the web resource request and response. Each keeps what the
// handlers set, for the web view to carry out once the event has ended.
#pragma once

#include "com_object.h"
#include "standin.h"

#include <functional>
#include <string>

namespace dorv::standin {

// An event ends when its handlers have returned and every deferral they
// took is complete, as the runtime waits for them; only then is its outcome
// (cancelled or not, the response, …) carried out.
class Pending {
 public:
  // `owner` is the event's arguments, kept alive by the deferral.
  HRESULT defer(IUnknown* owner, const char* event, ICoreWebView2Deferral** out);
  // The handlers have returned: `outcome` runs on a later turn of the loop
  // once no deferral is open.
  void after_handlers(std::function<void()> outcome);
  void deferral_ended();

 private:
  void settle();

  int open_ = 0;
  bool handlers_returned_ = false;
  std::function<void()> outcome_;
};

// A deferral that is released without Complete ends too (recorded as
// dropped): a handler that forgets one must not hang the event for good.
class Deferral final : public ComObject<ICoreWebView2Deferral> {
 public:
  Deferral(ComRef<IUnknown> owner, Pending& pending, const char* event);
  HRESULT STDMETHODCALLTYPE Complete() override;

 private:
  ~Deferral() override;

  ComRef<IUnknown> owner_;
  Pending& pending_;
  const char* event_;
  bool ended_ = false;
};

class NavigationStartingArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::wstring uri, bool user_initiated, UINT64 id)
      : uri_(std::move(uri)),
        user_initiated_(user_initiated),
        id_(id) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    return give_value<BOOL>(user_initiated_, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return give_value<BOOL>(FALSE, value); }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
    return not_implemented("NavigationStartingEventArgs::get_RequestHeaders");
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return give_value<BOOL>(cancel_, cancel); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give_value(id_, id); }

  Pending& pending() { return pending_; }
  bool cancelled() const { return cancel_; }

 private:
  std::wstring uri_;
  bool user_initiated_;
  UINT64 id_;
  bool cancel_ = false;
  Pending pending_;
};

class NavigationCompletedArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
      : success_(success),
        status_(status),
        id_(id) {}

  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override { return give_value<BOOL>(success_, value); }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    return give_value(status_, value);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give_value(id_, id); }

 private:
  bool success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 id_;
};

class ContentLoadingArgs final : public ComObject<ICoreWebView2ContentLoadingEventArgs> {
 public:
  ContentLoadingArgs(bool error_page, UINT64 id) : error_page_(error_page), id_(id) {}

  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
    return give_value<BOOL>(error_page_, value);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give_value(id_, id); }

 private:
  bool error_page_;
  UINT64 id_;
};

class NewWindowRequestedArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowRequestedArgs(std::wstring uri) : uri_(std::move(uri)) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* view) override {
    new_window_ = ComRef<ICoreWebView2>::share(view);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** view) override { return new_window_.give(view); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    return give_value<BOOL>(handled_, handled);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    return give_value<BOOL>(TRUE, value);
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    return pending_.defer(this, "NewWindowRequested", deferral);
  }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override {
    return not_implemented("NewWindowRequestedEventArgs::get_WindowFeatures");
  }

  Pending& pending() { return pending_; }
  bool handled() const { return handled_; }
  bool new_window_given() const { return static_cast<bool>(new_window_); }

 private:
  std::wstring uri_;
  ComRef<ICoreWebView2> new_window_;
  bool handled_ = false;
  Pending pending_;
};

class ScriptDialogOpeningArgs final : public ComObject<ICoreWebView2ScriptDialogOpeningEventArgs> {
 public:
  ScriptDialogOpeningArgs(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, std::wstring uri, std::wstring message)
      : kind_(kind),
        uri_(std::move(uri)),
        message_(std::move(message)) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* kind) override {
    return give_value(kind_, kind);
  }
  HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* message) override { return give_string(message_, message); }
  HRESULT STDMETHODCALLTYPE Accept() override {
    note_thread("ScriptDialogOpeningEventArgs::Accept");
    accepted_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* text) override { return give_string(L"", text); }
  HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* text) override { return give_string(result_, text); }
  HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR text) override {
    result_ = taken(text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    return pending_.defer(this, "ScriptDialogOpening", deferral);
  }

  Pending& pending() { return pending_; }
  bool accepted() const { return accepted_; }
  const std::wstring& result() const { return result_; }

 private:
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind_;
  std::wstring uri_;
  std::wstring message_;
  std::wstring result_;
  bool accepted_ = false;
  Pending pending_;
};

class ProcessFailedArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}

  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    return give_value(kind_, kind);
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class BrowserProcessExitedArgs final : public ComObject<ICoreWebView2BrowserProcessExitedEventArgs> {
 public:
  explicit BrowserProcessExitedArgs(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind) : kind_(kind) {}

  HRESULT STDMETHODCALLTYPE
  get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) override {
    return give_value(kind_, kind);
  }
  // The browser's processes are the stand-in's own, in the program's.
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override {
    return give_value(static_cast<UINT32>(GetCurrentProcessId()), id);
  }

 private:
  COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind_;
};

class WebResourceRequest final : public ComObject<ICoreWebView2WebResourceRequest> {
 public:
  WebResourceRequest(std::wstring uri, std::wstring method)
      : uri_(std::move(uri)),
        method_(std::move(method)) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override {
    return not_implemented("WebResourceRequest::put_Uri");
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return give_string(method_, method); }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override {
    return not_implemented("WebResourceRequest::put_Method");
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream**) override {
    return not_implemented("WebResourceRequest::get_Content");
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override {
    return not_implemented("WebResourceRequest::put_Content");
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override {
    return not_implemented("WebResourceRequest::get_Headers");
  }

 private:
  std::wstring uri_;
  std::wstring method_;
};

// A response made by the environment. Its own properties read and write
// back what it was made with; its headers stay the text it was made with,
// which only the stand-in reads (through `ours`).
class WebResourceResponse final : public ComObject<ICoreWebView2WebResourceResponse> {
 public:
  WebResourceResponse(IStream* content, int status, std::wstring reason, std::wstring headers);

  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override { return content_.give(content); }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    content_ = ComRef<IStream>::share(content);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) override {
    return not_implemented("WebResourceResponse::get_Headers");
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override { return give_value(status_, status); }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
    status_ = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override { return give_string(reason_, reason); }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
    reason_ = taken(reason);
    return S_OK;
  }

  // This stand-in's response behind `response`, or null for one it did not
  // make: only then may it be looked into.
  static WebResourceResponse* ours(ICoreWebView2WebResourceResponse* response);

  int status() const { return status_; }

  // "status=<n> reason=<…> headers=<…> body=<…>", the body read to its end.
  std::string describe();

 private:
  ~WebResourceResponse() override;

  ComRef<IStream> content_;
  int status_;
  std::wstring reason_;
  std::wstring headers_;
};

class WebResourceRequestedArgs final : public ComObject<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  WebResourceRequestedArgs(ComRef<ICoreWebView2WebResourceRequest> request,
                           COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : request_(std::move(request)),
        context_(context) {}

  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    return request_.give(request);
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    return response_.give(response);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    response_ = ComRef<ICoreWebView2WebResourceResponse>::share(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    return pending_.defer(this, "WebResourceRequested", deferral);
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    return give_value(context_, context);
  }

  Pending& pending() { return pending_; }
  ICoreWebView2WebResourceResponse* response() const { return response_.get(); }

 private:
  ComRef<ICoreWebView2WebResourceRequest> request_;
  ComRef<ICoreWebView2WebResourceResponse> response_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
  Pending pending_;
};

class DownloadStartingArgs final : public ComObject<ICoreWebView2DownloadStartingEventArgs> {
 public:
  // The result path starts as the suggested one, as the runtime's does.
  explicit DownloadStartingArgs(std::wstring suggested_path) : result_path_(std::move(suggested_path)) {}

  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation**) override {
    return not_implemented("DownloadStartingEventArgs::get_DownloadOperation");
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return give_value<BOOL>(cancel_, cancel); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    note_thread("DownloadStartingEventArgs::put_Cancel");
    cancel_ = cancel != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    return give_string(result_path_, path);
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
    note_thread("DownloadStartingEventArgs::put_ResultFilePath");
    result_path_ = taken(path);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    return give_value<BOOL>(handled_, handled);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    return pending_.defer(this, "DownloadStarting", deferral);
  }

  Pending& pending() { return pending_; }
  bool cancelled() const { return cancel_; }
  bool handled() const { return handled_; }
  const std::wstring& result_path() const { return result_path_; }

 private:
  std::wstring result_path_;
  bool cancel_ = false;
  bool handled_ = false;
  Pending pending_;
};

// A key the person presses while the page has the focus, and the
// modifiers held with it.
struct KeyPress {
  UINT key = 0;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

// Handled keeps the key from the browser and the page; the per-key flag
// starts as AreBrowserAcceleratorKeysEnabled says.
class AcceleratorKeyPressedArgs final : public ComObject<ICoreWebView2AcceleratorKeyPressedEventArgs2,
                                                         ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  AcceleratorKeyPressedArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, const KeyPress& press, bool browser_key);

  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    return give_value(kind_, kind);
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override { return give_value(key_, key); }
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* value) override { return give_value(lparam_, value); }
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override {
    return give_value(status_, status);
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    return give_value<BOOL>(handled_, handled);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    note_thread("AcceleratorKeyPressedEventArgs::put_Handled");
    handled_ = handled != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsBrowserAcceleratorKeyEnabled(BOOL* value) override {
    return give_value<BOOL>(browser_key_, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsBrowserAcceleratorKeyEnabled(BOOL value) override {
    note_thread("AcceleratorKeyPressedEventArgs::put_IsBrowserAcceleratorKeyEnabled");
    browser_key_ = value != FALSE;
    return S_OK;
  }

  bool handled() const { return handled_; }
  bool browser_key() const { return browser_key_; }

 private:
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT key_;
  INT lparam_;
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status_{};
  bool handled_ = false;
  bool browser_key_;
};

}  // namespace dorv::standin
