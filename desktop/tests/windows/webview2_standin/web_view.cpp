#include "web_view.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

#include "events.h"
#include "names.h"
#include "permissions.h"
#include "platform/windows/win32.h"

namespace dorv::standin {
namespace {

// The web views whose controller is not closed, oldest first. UI thread only.
std::vector<WebView*>& open_web_views() {
  static std::vector<WebView*> open;
  return open;
}

void forget(WebView* view) { std::erase(open_web_views(), view); }

// The filters' wildcards: '*' any run of characters, '?' any one.
bool matches(std::wstring_view pattern, std::wstring_view text) {
  size_t p = 0, t = 0, star = std::wstring_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = t;
    } else if (star != std::wstring_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

}  // namespace

std::string hex(const void* handle) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
  return text;
}

// ---- settings -------------------------------------------------------------------

HRESULT Settings::put(const char* name, bool& setting, BOOL value) {
  setting = value != FALSE;
  record(std::string("setting ") + name + "=" + flag(setting));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Settings::put_UserAgent(LPCWSTR value) {
  user_agent_ = taken(value);
  record("setting UserAgent=" + escaped(user_agent_));
  return S_OK;
}

// ---- the web view ---------------------------------------------------------------

WebView::WebView() : settings_(make<Settings>()) { open_web_views().push_back(this); }

WebView::~WebView() { forget(this); }

HRESULT STDMETHODCALLTYPE WebView::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (newer_than_runtime(iid)) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  return ComObject::QueryInterface(iid, object);
}

WebView* WebView::newest() { return open_web_views().empty() ? nullptr : open_web_views().back(); }

void WebView::close() {
  if (closed_) return;
  closed_ = true;
  forget(this);
  // Moved out before they go: releasing a handler may run the program's
  // code, which may call back in here.
  auto let_go = [](auto& handlers) { std::exchange(handlers, {}); };
  let_go(navigation_starting_);
  let_go(frame_navigation_starting_);
  let_go(navigation_completed_);
  let_go(content_loading_);
  let_go(new_window_requested_);
  let_go(window_close_requested_);
  let_go(script_dialog_opening_);
  let_go(process_failed_);
  let_go(web_resource_requested_);
  let_go(download_starting_);
  let_go(permission_requested_);
  let_go(notification_received_);
}

HRESULT WebView::invalid_state(std::string_view method) {
  record("invalid_state " + std::string(method));
  return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

template <class Handler>
HRESULT WebView::add(Handlers<Handler>& handlers, const char* event, Handler* handler,
                     EventRegistrationToken* token) {
  if (closed_) return invalid_state(std::string("add_") + event);
  const HRESULT added = add_handler(handlers, last_token_, handler, token);
  if (SUCCEEDED(added)) record(std::string("add_handler ") + event);
  return added;
}

template <class Handler>
HRESULT WebView::remove(Handlers<Handler>& handlers, const char* event, EventRegistrationToken token) {
  const auto handler = take_handler(handlers, token);  // let go of after the record
  if (handler.get() == nullptr) return S_OK;
  record(std::string("remove_handler ") + event);
  return S_OK;
}

template <class Handler, class Args>
void WebView::fire(const Handlers<Handler>& handlers, Args* args) {
  // A handler may release the program's last reference to this view, or
  // remove handlers, while the others are still to hear of the event.
  const ComRef<WebView> keep = ComRef<WebView>::share(this);
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): a handler's remove changes `handlers`
  const auto listening = handlers;
  for (const auto& [token, handler] : listening) {
    if (closed_) return;
    handler->Invoke(this, args);
  }
}

HRESULT STDMETHODCALLTYPE WebView::get_Settings(ICoreWebView2Settings** settings) {
  if (closed_) return invalid_state("get_Settings");
  return settings_.give(settings);
}

HRESULT STDMETHODCALLTYPE WebView::Navigate(LPCWSTR uri) {
  if (closed_) return invalid_state("Navigate");
  if (uri == nullptr) return E_INVALIDARG;
  record("navigate " + escaped(uri));
  // Navigate only starts the navigation; its events come later, from the
  // loop, as the runtime's do.
  const ComRef<WebView> self = ComRef<WebView>::share(this);
  return post_to_ui([self, target = std::wstring(uri)] { self->begin_navigation(target, false); })
             ? S_OK
             : HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

HRESULT STDMETHODCALLTYPE WebView::Reload() {
  if (closed_) return invalid_state("Reload");
  record("reload");
  const ComRef<WebView> self = ComRef<WebView>::share(this);
  return post_to_ui([self] { self->begin_navigation(self->source_, false); })
             ? S_OK
             : HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

HRESULT STDMETHODCALLTYPE WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  if (closed_) return invalid_state("AddScriptToExecuteOnDocumentCreated");
  if (script == nullptr) return E_INVALIDARG;
  record("script_on_document_created " + escaped(script));
  ++scripts_added_;
  // In place only once the runtime's other processes have it, a while
  // later; documents created meanwhile run without it.
  const ComRef<WebView> self = ComRef<WebView>::share(this);
  const auto done = ComRef<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler);
  post_to_ui_after(300, [self, done, id = std::to_wstring(++last_script_)] {
    ++self->scripts_ready_;
    if (done) done->Invoke(S_OK, id.c_str());
  });
  return S_OK;
}

HRESULT STDMETHODCALLTYPE WebView::ExecuteScript(LPCWSTR script,
                                                 ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  if (closed_) return invalid_state("ExecuteScript");
  if (script == nullptr) return E_INVALIDARG;
  record(std::string(error_page_ ? "execute_script_on_error_page " : "execute_script ") + escaped(script));
  if (handler != nullptr) {
    post_to_ui([done = ComRef<ICoreWebView2ExecuteScriptCompletedHandler>::share(handler)] {
      done->Invoke(S_OK, L"null");
    });
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE
WebView::AddWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (closed_) return invalid_state("AddWebResourceRequestedFilter");
  if (uri == nullptr) return E_INVALIDARG;
  // Deprecated: it sees only the main frame and its same-origin frames, no
  // worker's requests.
  filters_.push_back({uri, context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT});
  record("filter " + escaped(uri) + " " + word_of(resource_contexts, context));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE WebView::AddWebResourceRequestedFilterWithRequestSourceKinds(
    LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sources) {
  if (closed_) return invalid_state("AddWebResourceRequestedFilterWithRequestSourceKinds");
  if (uri == nullptr || sources == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE) return E_INVALIDARG;
  filters_.push_back({uri, context, sources});
  record("filter " + escaped(uri) + " " + word_of(resource_contexts, context) +
         " sources=" + word_of(request_sources, sources));
  return S_OK;
}

bool WebView::filtered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const {
  // Every request the commands make comes from the document.
  return std::any_of(filters_.begin(), filters_.end(), [&](const Filter& filter) {
    return (filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.context == context) &&
           (filter.sources & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT) != 0 &&
           matches(filter.pattern, uri);
  });
}

void WebView::begin_navigation(std::wstring uri, bool user_initiated) {
  if (closed_) return;
  // The page's leave-page handler runs before the navigation starts; not
  // accepted, the navigation never starts and the page stays.
  if (guards_leaving_) {
    const ComRef<WebView> self = ComRef<WebView>::share(this);
    return script_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD, L"",
                         [self, uri = std::move(uri), user_initiated](bool accepted) {
                           if (!accepted || self->closed_) return;
                           self->guards_leaving_ = false;
                           self->begin_navigation(uri, user_initiated);
                         });
  }
  const UINT64 id = ++last_navigation_;
  const auto args = make<NavigationStartingArgs>(uri, user_initiated, id);
  fire(navigation_starting_, args.get());
  const ComRef<WebView> self = ComRef<WebView>::share(this);
  args->pending().after_handlers([self, args, uri = std::move(uri), id] {
    if (self->closed_) return;
    record("navigation_starting " + escaped(uri) + " cancelled=" + flag(args->cancelled()));
    // A cancelled navigation still completes, unsuccessfully, as the
    // runtime reports it.
    if (args->cancelled())
      return self->end_navigation(uri, id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    if (!self->filtered(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)) {
      return self->end_navigation(uri, id, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    }
    self->request_resource(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, [self, uri, id](int status) {
      // An error status still shows its page, but the navigation counts
      // as failed, as the runtime has it.
      self->end_navigation(uri, id, status < 400, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    });
  });
}

void WebView::end_navigation(const std::wstring& uri, UINT64 id, bool success,
                             COREWEBVIEW2_WEB_ERROR_STATUS status) {
  if (closed_) return;
  if (status != COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) {
    source_ = uri;
    error_page_ = status == COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT;
    // Before any of the document's content, its scripts included; the
    // zoom's reset to the default comes right after.
    fire(content_loading_, make<ContentLoadingArgs>(error_page_, id).get());
    if (closed_) return;
    if (browser_.content_loading) browser_.content_loading();
    record("document " + escaped(uri) + " scripts_ready=" + flag(scripts_ready_ == scripts_added_));
  }
  record("navigation_completed " + escaped(uri) + " success=" + flag(success) + " error=" +
         (success ? std::string("none") : word_of(web_errors, status)) + " id=" + std::to_string(id));
  const auto args =
      make<NavigationCompletedArgs>(success, success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : status, id);
  fire(navigation_completed_, args.get());
}

void WebView::request_resource(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                               std::function<void(int)> then) {
  if (closed_) return;
  const auto args = make<WebResourceRequestedArgs>(make<WebResourceRequest>(uri, L"GET"), context);
  fire(web_resource_requested_, args.get());
  const ComRef<WebView> self = ComRef<WebView>::share(this);
  args->pending().after_handlers([self, args, uri = std::move(uri), then = std::move(then)] {
    if (self->closed_) return;
    int status = 200;
    std::string line = "resource " + escaped(uri);
    if (WebResourceResponse* response = WebResourceResponse::ours(args->response())) {
      status = response->status();
      line += " " + response->describe();
    } else {
      line += args->response() != nullptr ? " response=foreign" : " response=none";
    }
    record(line);
    if (then) then(status);
  });
}

void WebView::frame_navigation(std::wstring uri) {
  if (closed_) return;
  const auto args = make<NavigationStartingArgs>(uri, true, ++last_navigation_);
  fire(frame_navigation_starting_, args.get());
  args->pending().after_handlers([args, uri = std::move(uri)] {
    record("frame_navigation_starting " + escaped(uri) + " cancelled=" + flag(args->cancelled()));
  });
}

void WebView::new_window(std::wstring uri) {
  if (closed_) return;
  const auto args = make<NewWindowRequestedArgs>(uri);
  fire(new_window_requested_, args.get());
  args->pending().after_handlers([args, uri = std::move(uri)] {
    record("new_window " + escaped(uri) + " handled=" + flag(args->handled()));
  });
}

void WebView::script_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, std::wstring message,
                            std::function<void(bool accepted)> then) {
  if (closed_) return;
  const auto args = make<ScriptDialogOpeningArgs>(kind, source_, std::move(message));
  fire(script_dialog_opening_, args.get());
  args->pending().after_handlers([args, kind, then = std::move(then)] {
    record("script_dialog " + word_of(dialog_kinds, kind) + " accepted=" + flag(args->accepted()) +
           " result=" + escaped(args->result()));
    if (then) then(args->accepted());
  });
}

void WebView::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, bool environment_first) {
  if (closed_) return;
  // Recorded first: what the program does about it follows in the record.
  record("process_failed " + word_of(process_failures, kind));
  const auto args = make<ProcessFailedArgs>(kind);
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    // The web view and its controller are closed with the browser: the
    // handlers hear of it from a closed web view, which then lets them go.
    // The environment's BrowserProcessExited comes before or after: no
    // order is promised.
    const ComRef<WebView> keep = ComRef<WebView>::share(this);
    const auto listening = process_failed_;
    const auto environment_hears = environment_hears_;
    if (browser_gone_) browser_gone_();
    closed_ = true;
    if (environment_first && environment_hears) environment_hears();
    for (const auto& [token, handler] : listening) handler->Invoke(this, args.get());
    if (!environment_first && environment_hears) environment_hears();
    closed_ = false;
    close();
    return;
  }
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE && !busy_) {
    busy_ = true;
    const ComRef<WebView> self = ComRef<WebView>::share(this);
    post_to_ui_after(3000, [self] { self->still_busy(); });
  }
  fire(process_failed_, args.get());
}

// A page that stays busy is reported again every few seconds until it
// answers.
void WebView::still_busy() {
  if (closed_ || !busy_) return;
  busy_ = false;
  process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
}

void WebView::page_answers() {
  busy_ = false;
  record("page_answers");
}

void WebView::failing_navigation(std::wstring uri) {
  if (closed_) return;
  const UINT64 id = ++last_navigation_;
  const auto args = make<NavigationStartingArgs>(uri, true, id);
  fire(navigation_starting_, args.get());
  const ComRef<WebView> self = ComRef<WebView>::share(this);
  args->pending().after_handlers([self, args, uri = std::move(uri), id] {
    if (self->closed_) return;
    record("navigation_starting " + escaped(uri) + " cancelled=" + flag(args->cancelled()));
    self->end_navigation(uri, id, false,
                         args->cancelled() ? COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED
                                           : COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
  });
}

void WebView::report_focus() {
  const HWND holder = GetFocus();
  const char* who = holder == nullptr                       ? "none"
                    : holder == child_ && child_ != nullptr ? "web_view"
                    : holder == parent_                     ? "parent"
                                                            : "other";
  record(std::string("focus_holder ") + who);
}

void WebView::dpi_changed(UINT dpi, int width, int height) {
  if (parent_ == nullptr) return;
  RECT suggested{0, 0, width, height};
  SendMessageW(parent_, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  RECT client{};
  GetClientRect(parent_, &client);
  record("dpi_changed " + std::to_string(dpi) + " client=" + std::to_string(client.right) + "x" +
         std::to_string(client.bottom));
}

void WebView::report_minmax() {
  if (parent_ == nullptr) return;
  MINMAXINFO limits{};
  SendMessageW(parent_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  record("minmax min=" + std::to_string(limits.ptMinTrackSize.x) + "x" +
         std::to_string(limits.ptMinTrackSize.y));
}

void WebView::resource(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (closed_) return;
  // The runtime asks only about what a filter names.
  if (!filtered(uri, context)) return record("resource " + escaped(uri) + " not_filtered");
  request_resource(std::move(uri), context, nullptr);
}

void WebView::download(std::wstring suggested_path) {
  if (closed_) return;
  const auto args = make<DownloadStartingArgs>(suggested_path);
  fire(download_starting_, args.get());
  args->pending().after_handlers([args, suggested_path = std::move(suggested_path)] {
    record("download " + escaped(suggested_path) + " cancelled=" + flag(args->cancelled()) +
           " result=" + escaped(args->result_path()) + " handled=" + flag(args->handled()));
  });
}

void WebView::press_key(const KeyPress& press) {
  if (!closed_ && key_pressed_) key_pressed_(press, settings_->browser_keys());
}

void WebView::window_close() {
  if (closed_) return;
  record("window_close_requested");
  fire(window_close_requested_, static_cast<IUnknown*>(nullptr));
}

// ---- permissions and notifications ---------------------------------------------------

namespace {

// An origin as the permission's Uri and the notification's SenderOrigin
// may write it, with or without the closing slash.
std::wstring origin_of(std::wstring uri) {
  if (!uri.empty() && uri.back() == L'/') uri.pop_back();
  return uri;
}

}  // namespace

// A notification permission left at its default is denied, with no prompt:
// the runtime asks the host alone.
void WebView::permission_requested(COREWEBVIEW2_PERMISSION_KIND kind, std::wstring uri) {
  if (closed_) return;
  const auto args = make<PermissionRequestedArgs>(kind, uri);
  fire(permission_requested_, args.get());
  const ComRef<WebView> self = ComRef<WebView>::share(this);
  args->pending().after_handlers([self, args, kind, uri = std::move(uri)] {
    record("permission " + word_of(permission_kinds, kind) + " " + escaped(uri) +
           " state=" + word_of(permission_states, args->state()) +
           " saves_in_profile=" + flag(args->saves_in_profile()) + " deferred=" + flag(args->deferred()));
    if (kind == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS &&
        args->state() == COREWEBVIEW2_PERMISSION_STATE_ALLOW)
      self->notifying_origins_.insert(origin_of(uri));
  });
}

// Without the permission the page's Notification is refused and nothing is
// raised; with it, a notification the handlers leave unhandled is shown by
// the runtime itself.
void WebView::notification(std::wstring origin, std::wstring title) {
  if (closed_) return;
  if (!notifying_origins_.contains(origin_of(origin)))
    return record("notification " + escaped(origin) + " not_permitted");
  const auto args = make<NotificationReceivedArgs>(origin, make<Notification>(std::move(title)));
  fire(notification_received_, args.get());
  args->pending().after_handlers([args, origin = std::move(origin)] {
    record("notification " + escaped(origin) + " handled=" + flag(args->handled()) +
           " title=" + escaped(args->title()));
  });
}

// ---- the controller ---------------------------------------------------------------

// The runtime's own window sits inside the parent; the keyboard focus goes
// to it through MoveFocus.
Controller::Controller(ComRef<ICoreWebView2Environment> environment, HWND parent)
    : environment_(std::move(environment)),
      view_(make<WebView>()),
      parent_(parent) {
  GetClientRect(parent, &bounds_);
  child_ = make_page_window();
  view_->place_in(parent, child_);
  view_->on_browser({.content_loading = [this] { content_loading(); },
                     .report_zoom = [this] { record("zoom " + zoom_text(zoom_)); }});
  auto* made_in = static_cast<Environment*>(environment_.get());
  made_in->controller_opened();
  view_->on_key([this](const KeyPress& press, bool browser_keys) { key_pressed(press, browser_keys); });
  view_->on_browser_gone(
      [this, made_in] {
        record("close_controller browser_exited");
        made_in->lose_browser();
        closed_ = true;
        destroy_child();
        std::exchange(accelerator_key_pressed_, {});
        let_go_of_browser_handlers();
      },
      [environment = environment_] {
        static_cast<Environment*>(environment.get())
            ->report_browser_exit(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
      });
}

void Controller::destroy_child() {
  // Its focus going with it is no news for the program any more.
  if (child_ != nullptr) SetWindowLongPtrW(child_, GWLP_USERDATA, 0);
  if (child_ != nullptr && IsWindow(child_)) DestroyWindow(child_);
  child_ = nullptr;
}

// The last reference going closes the controller, as the runtime's does.
Controller::~Controller() {
  view_->on_browser_gone(nullptr, nullptr);
  view_->on_key(nullptr);
  view_->on_browser({});
  if (!closed_) {
    destroy_child();
    record("close_controller released");
    view_->close();
    static_cast<Environment*>(environment_.get())->controller_closed();
  }
}

HRESULT Controller::refuse_if_closed(std::string_view method) const {
  if (!closed_) return S_OK;
  record("invalid_state " + std::string(method));
  return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

HRESULT STDMETHODCALLTYPE Controller::get_IsVisible(BOOL* visible) {
  if (HRESULT refused = refuse_if_closed("get_IsVisible"); FAILED(refused)) return refused;
  return give_value<BOOL>(visible_, visible);
}

HRESULT STDMETHODCALLTYPE Controller::put_IsVisible(BOOL visible) {
  if (HRESULT refused = refuse_if_closed("put_IsVisible"); FAILED(refused)) return refused;
  const bool shown_again = !visible_ && visible != FALSE;
  visible_ = visible != FALSE;
  if (child_ != nullptr) ShowWindow(child_, visible_ ? SW_SHOWNA : SW_HIDE);
  record(std::string("visible ") + flag(visible_));
  if (shown_again) track_focus_after_restore();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::get_Bounds(RECT* bounds) {
  if (HRESULT refused = refuse_if_closed("get_Bounds"); FAILED(refused)) return refused;
  return give_value(bounds_, bounds);
}

HRESULT STDMETHODCALLTYPE Controller::put_Bounds(RECT bounds) {
  if (HRESULT refused = refuse_if_closed("put_Bounds"); FAILED(refused)) return refused;
  bounds_ = bounds;
  if (child_ != nullptr) {
    MoveWindow(child_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
               FALSE);
  }
  record("bounds " + std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " +
         std::to_string(bounds.right) + " " + std::to_string(bounds.bottom));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  if (HRESULT refused = refuse_if_closed("MoveFocus"); FAILED(refused)) return refused;
  record("focus " + word_of(focus_reasons, reason));
  if (child_ != nullptr) SetFocus(child_);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::NotifyParentWindowPositionChanged() {
  if (HRESULT refused = refuse_if_closed("NotifyParentWindowPositionChanged"); FAILED(refused))
    return refused;
  record("parent_position_changed");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::Close() {
  if (closed_) return S_OK;
  record("close_controller");
  closed_ = true;
  destroy_child();
  std::exchange(accelerator_key_pressed_, {});
  let_go_of_browser_handlers();
  view_->close();
  static_cast<Environment*>(environment_.get())->controller_closed();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::add_AcceleratorKeyPressed(
    ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken* token) {
  if (HRESULT refused = refuse_if_closed("add_AcceleratorKeyPressed"); FAILED(refused)) return refused;
  if (handler == nullptr || token == nullptr) return E_POINTER;
  token->value = ++last_token_;
  accelerator_key_pressed_.emplace_back(
      token->value, ComRef<ICoreWebView2AcceleratorKeyPressedEventHandler>::share(handler));
  record("add_handler AcceleratorKeyPressed");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::remove_AcceleratorKeyPressed(EventRegistrationToken token) {
  auto kept = std::find_if(accelerator_key_pressed_.begin(), accelerator_key_pressed_.end(),
                           [&](const auto& held) { return held.first == token.value; });
  if (kept == accelerator_key_pressed_.end()) return S_OK;
  const auto handler = std::move(kept->second);
  accelerator_key_pressed_.erase(kept);
  record("remove_handler AcceleratorKeyPressed");
  return S_OK;
}

namespace {

std::string hex_key(UINT key) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", key);
  return text;
}

}  // namespace

// The runtime raises the event for a key pressed with Ctrl or Alt held, or
// one that types no character, and again for its release, before the
// browser's own keys and the page see it. The person's modifiers are in the
// thread's key state meanwhile, where GetKeyState reads them.
void Controller::key_pressed(const KeyPress& press, bool browser_keys) {
  const bool accelerator = press.ctrl || press.alt || MapVirtualKeyW(press.key, MAPVK_VK_TO_CHAR) == 0;
  if (!accelerator) return record("key " + hex_key(press.key) + " not_accelerator");
  BYTE before[256]{};
  GetKeyboardState(before);
  BYTE held[256];
  std::copy(std::begin(before), std::end(before), std::begin(held));
  const auto hold = [&](std::initializer_list<int> keys, bool down) {
    for (int key : keys) held[key] = down ? 0x80 : 0;
  };
  hold({VK_CONTROL, VK_LCONTROL}, press.ctrl);
  hold({VK_SHIFT, VK_LSHIFT}, press.shift);
  hold({VK_MENU, VK_LMENU}, press.alt);
  hold({static_cast<int>(press.key)}, true);
  SetKeyboardState(held);
  raise_key(press.alt ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN,
            press, browser_keys);
  hold({static_cast<int>(press.key)}, false);
  SetKeyboardState(held);
  raise_key(press.alt ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP : COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP, press,
            browser_keys);
  SetKeyboardState(before);
}

void Controller::raise_key(COREWEBVIEW2_KEY_EVENT_KIND kind, const KeyPress& press, bool browser_keys) {
  // A handler may release the program's last reference to this controller.
  const ComRef<Controller> keep = ComRef<Controller>::share(this);
  const auto args = make<AcceleratorKeyPressedArgs>(kind, press, browser_keys);
  const auto listening = accelerator_key_pressed_;
  for (const auto& [token, handler] : listening) {
    if (closed_) return;
    handler->Invoke(this, args.get());
  }
  record("accelerator_key " + word_of(key_event_kinds, kind) + " " + hex_key(press.key) +
         " ctrl=" + flag(press.ctrl) + " shift=" + flag(press.shift) + " alt=" + flag(press.alt) +
         " handled=" + flag(args->handled()) + " browser_key=" + flag(args->browser_key()));
  // Then the browser's own handling, before the page's.
  const bool pressed =
      kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
  if (pressed && !closed_ && args->browser_key() && !args->handled()) browser_action(press);
}

HRESULT STDMETHODCALLTYPE Controller::get_CoreWebView2(ICoreWebView2** view) {
  if (HRESULT refused = refuse_if_closed("get_CoreWebView2"); FAILED(refused)) return refused;
  return view_.give(view);
}

// ---- the environment ---------------------------------------------------------------

namespace {

// The environments still referenced. UI thread only.
std::vector<Environment*>& live_environments() {
  static std::vector<Environment*> live;
  return live;
}

// A controller asked for and not made yet. UI thread only.
struct ControllerRequest {
  HWND parent;
  ComRef<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done;
};
std::vector<std::shared_ptr<ControllerRequest>>& waiting_controllers() {
  static std::vector<std::shared_ptr<ControllerRequest>> waiting;
  return waiting;
}

// Takes the request off the waiting list; false when it was settled already.
bool settle(const std::shared_ptr<ControllerRequest>& request) {
  return std::erase(waiting_controllers(), request) > 0;
}

// A parent window destroyed while its controller is on its way: the
// creation completes with E_ABORT inside DestroyWindow, before it returns.
LRESULT CALLBACK watch_parents(int code, WPARAM wparam, LPARAM lparam) {
  const auto* message = reinterpret_cast<const CWPSTRUCT*>(lparam);
  if (code == HC_ACTION && message->message == WM_DESTROY) {
    for (const auto& request : std::vector(waiting_controllers())) {
      if (request->parent != message->hwnd || !settle(request)) continue;
      record("controller_aborted parent=" + hex(request->parent));
      request->done->Invoke(E_ABORT, nullptr);
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

void watch_parents_once() {
  static const HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, &watch_parents, nullptr, GetCurrentThreadId());
  if (hook == nullptr) record("parents_unwatched " + platform::win32::last_error_text());
}

}  // namespace

Environment::Environment() { live_environments().push_back(this); }

Environment::~Environment() { std::erase(live_environments(), this); }

void Environment::lose_every_browser() {
  for (Environment* environment : std::vector(live_environments())) {
    if (environment->browser_gone_) continue;
    environment->lose_browser();
    environment->report_browser_exit(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
  }
}

// A web view made in an environment whose browser process has exited binds
// a new one to it: the environment's handlers hear of that one's end too.
void Environment::bind_browser() {
  if (!browser_gone_) return;
  browser_gone_ = false;
  record("browser_process_bound");
}

void Environment::report_browser_exit(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind) {
  record(std::string("browser_process_exited ") +
         (kind == COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED ? "failed" : "normal"));
  const ComRef<Environment> keep = ComRef<Environment>::share(this);
  const auto args = make<BrowserProcessExitedArgs>(kind);
  const auto listening = browser_process_exited_;
  for (const auto& [token, handler] : listening) handler->Invoke(this, args.get());
}

// With its last controller closed the browser process ends normally, once
// it has let go of everything: later, from the loop.
void Environment::controller_closed() {
  if (--open_controllers_ > 0 || browser_gone_) return;
  lose_browser();
  const ComRef<Environment> self = ComRef<Environment>::share(this);
  post_to_ui([self] { self->report_browser_exit(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL); });
}

void Environment::close_waiting_parents() {
  for (const auto& request : waiting_controllers()) {
    record("close_parent parent=" + hex(request->parent));
    PostMessageW(request->parent, WM_CLOSE, 0, 0);
  }
}

HRESULT STDMETHODCALLTYPE Environment::add_BrowserProcessExited(
    ICoreWebView2BrowserProcessExitedEventHandler* handler, EventRegistrationToken* token) {
  if (handler == nullptr || token == nullptr) return E_POINTER;
  token->value = ++last_token_;
  browser_process_exited_.emplace_back(token->value,
                                       ComRef<ICoreWebView2BrowserProcessExitedEventHandler>::share(handler));
  record("add_handler BrowserProcessExited");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Environment::remove_BrowserProcessExited(EventRegistrationToken token) {
  const auto kept = std::find_if(browser_process_exited_.begin(), browser_process_exited_.end(),
                                 [&](const auto& held) { return held.first == token.value; });
  if (kept == browser_process_exited_.end()) return S_OK;
  // Let go of after the erase: releasing a handler may run the program's code.
  const auto handler = std::move(kept->second);
  browser_process_exited_.erase(kept);
  record("remove_handler BrowserProcessExited");
  return S_OK;
}

// Made on a later turn of the loop, unless a test holds it back
// (STANDIN_WEBVIEW2_HOLD=controller) or its parent goes first.
HRESULT STDMETHODCALLTYPE Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  record("controller parent=" + hex(parent));
  if (handler == nullptr) return E_POINTER;
  if (!IsWindow(parent)) return E_INVALIDARG;
  watch_parents_once();
  const HRESULT failure = failure_for("controller");
  const auto self = ComRef<ICoreWebView2Environment>::share(this);
  auto request = std::make_shared<ControllerRequest>(ControllerRequest{
      parent, ComRef<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler)});
  waiting_controllers().push_back(request);
  if (held("controller")) return S_OK;
  const bool posted = post_to_ui([self, parent, failure, request] {
    if (!settle(request)) return;
    const auto& done = request->done;
    if (FAILED(failure)) {
      done->Invoke(failure, nullptr);
    } else {
      static_cast<Environment*>(self.get())->bind_browser();
      done->Invoke(S_OK, make<Controller>(self, parent).get());
    }
  });
  if (!posted) settle(request);
  return posted ? S_OK : HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

HRESULT STDMETHODCALLTYPE
Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                       ICoreWebView2WebResourceResponse** response) {
  if (response == nullptr) return E_POINTER;
  *response = new WebResourceResponse(content, status, taken(reason), taken(headers));
  return S_OK;
}

}  // namespace dorv::standin
