// A stand-in for the WebView2 runtime, for the Windows edition's tests: a
// WebView2Loader.dll that a test puts beside dorv-desktop.exe, in a folder
// of the test's own. The real runtime cannot be installed where the tests
// run; this one shows no page, but answers the program through the SDK's
// own interfaces, on the UI thread and from its message loop, as the
// runtime does, and writes down everything the program asks of it.
//
// What the runtime's documentation says that the program depends on, where
// the stand-in imitates it, and the test that shows the program meets it:
//
// clang-format off
// | documented behaviour (WebView2.idl, the WebView2 docs) | imitated in | shown by |
// |---|---|---|
// | "it isn't safe to use the WebView2 from another thread": calls, AddRef and Release belong on the UI thread | ComObject::AddRef/Release, the deferral's Complete, the arguments' setters: off_ui_thread | windows.web_view (no off_ui_thread) |
// | AddScriptToExecuteOnDocumentCreated completes asynchronously; wait for the completion before the script is ready to run | WebView::AddScriptToExecuteOnDocumentCreated (300 ms later), document … scripts_ready | windows.web_view (no scripts_ready=0) |
// | ScriptDialogOpening: GetDeferral "to defer the event", Accept for OK/leave; no modal UI inside an event handler | ScriptDialogOpeningArgs, Pending: the event ends with its deferral | windows.web_view (the question, No then Yes) |
// | DownloadStarting: Cancel, ResultFilePath, Handled, GetDeferral | DownloadStartingArgs, Pending | windows.web_view (Save As closed: cancelled=1) |
// | the controller's window is a child of the parent; MoveFocus gives it the focus | Controller: the page's own window, a child (browser.cpp), MoveFocus → SetFocus | windows.web_view (focus_holder web_view after activation) |
// | render-process-unresponsive is raised again every few seconds while the page stays busy | WebView::process_failed, still_busy (every 3 s until page_answers) | windows.web_view (no reload) |
// | browser-process-exited: the WebView2 and its controller are closed ("the app has to recreate a new WebView"); their methods fail with ERROR_INVALID_STATE | WebView::process_failed, Controller (close_controller browser_exited), Environment::lose_browser | windows.web_view (the root again, no invalid_state) |
// | BrowserProcessExited (kind failed) comes with ProcessFailed of kind browser-process-exited, before or after it: no order is promised; kind normal once the last controller is closed | WebView::process_failed (environment_first), Environment::report_browser_exit, controller_closed | windows.web_view (both orders: one new controller) |
// | after its browser process exits, an environment binds a new one for the next web view made in it; its BrowserProcessExited handlers are "called until removed … even if a new browser process is bound to this environment" | Environment::bind_browser (browser_process_bound), CreateCoreWebView2Controller; browser_exits ends it before any web view | windows.web_view (the early environment taken all the same; the rebuild in the same environment) |
// | a controller asked for on a parent window destroyed meanwhile completes with E_ABORT, before DestroyWindow returns | watch_parents (a WH_CALLWNDPROC hook on WM_DESTROY), STANDIN_WEBVIEW2_HOLD=controller, close_parent | windows.web_view (the program ends with 0 and makes nothing again) |
// | an environment's creation can fail (no runtime, a runtime being updated); a controller's too: "the app should retry … unless the error code is HRESULT_FROM_WIN32(ERROR_INVALID_STATE)", recommended "from creating a new WebView2 Environment", since an update may have removed the version an environment was bound to | failure_for: STANDIN_WEBVIEW2_FAIL, or the command fail <step> from then on | windows.program_failing_runtime (each step: a new environment after a failed controller, none after ERROR_INVALID_STATE), windows.web_view (the rebuild after a lost browser fails) |
// | ERROR_INVALID_STATE from a controller's creation means options that do not match those of the browser process already running on the same user data folder | failure_for (fail controller invalid_state); the program passes no options, so only a test asks for it | windows.program_failing_runtime (no new environment) |
// | AddWebResourceRequestedFilter is deprecated: it raises WebResourceRequested "only for the main frame and its same-origin iframes"; ICoreWebView2_22's AddWebResourceRequestedFilterWithRequestSourceKinds "for all iframes", E_INVALIDARG for no source kind | WebView (offers ICoreWebView2_22), AddWebResourceRequestedFilterWithRequestSourceKinds (filter … sources=), the old call's filter seeing documents alone | windows.program_standin (the own origin's filter with sources=all) |
// | a runtime older than the SDK lacks the interfaces added after it; an app detects a feature by asking for its interface, and QueryInterface refuses one not implemented with E_NOINTERFACE (IUnknown::QueryInterface) | WebView::QueryInterface, newer_than_runtime: STANDIN_WEBVIEW2_NEWEST | windows.program_older_runtime (the own origin filtered through the deprecated call) |
// | Windows runs modal loops of its own on the UI thread (moving, sizing, menus), which dispatch what is posted there and end on WM_QUIT | run_command (modal_loop) | windows.web_view (the exit asked for meanwhile ends the program) |
// | a navigation can complete with IsSuccess FALSE (the server down); the runtime's error page shows at an address of its own | WebView::failing_navigation, execute_script_on_error_page | windows.web_view (the reload is a navigation) |
// | NavigationCompleted follows a cancelled navigation, unsuccessfully | WebView::begin_navigation | windows.WebView2Standin |
// | a navigation away from a page with a leave-page handler runs it before NavigationStarting; a beforeunload dialog not accepted keeps the page (Accept: "not calling this method is interpreted as pressing Cancel") | WebView::begin_navigation (page_guards_leaving) | windows.web_view (closing: No keeps the program, Yes ends it) |
// | a link with the download attribute to the page's own data: or blob: address is downloaded without a navigation (the renderer hands it to the download manager): DownloadStarting, no NavigationStarting | download_link | windows.web_view (saved where the Save As dialog says) |
// | completions and events come on the UI thread, from its message loop | post_to_ui | windows.WebView2Standin |
// | AcceleratorKeyPressed is raised for a key pressed with Ctrl or Alt held, or one that types no character, and again for its release (system kinds with Alt), before the browser's keys and the page; the handler reads the modifiers with GetKeyState | Controller::key_pressed (the thread's key state set meanwhile), command key | windows.web_view (zoom keys) |
// | IsBrowserAcceleratorKeyEnabled starts as AreBrowserAcceleratorKeysEnabled says; TRUE lets that one key's browser action happen; Handled keeps the key from the browser and the page | AcceleratorKeyPressedArgs, accelerator_key … handled= browser_key= | windows.web_view (the zoom, find and print keys let through, Ctrl+0, Ctrl+R, F5 and AltGr not) |
// | a key's processing order: AcceleratorKeyPressed, then the browser's own handling of its keys (Ctrl-F and F3 find, Ctrl-P prints, Ctrl-Plus and Ctrl-Minus zoom), then the page | Controller::raise_key, then browser_action (browser.cpp) | windows.web_view (browser_action find, find_next, find_previous, print) |
// | GotFocus runs when the WebView has the focus, LostFocus when it loses it; what the person types goes to the page that has it | the page's own window (browser.cpp: page_procedure, Controller::focus_changed) | windows.page_keys (typed keys reach the page) |
// | the WebView2 child window gets no messages when its top window is minimized or restored; the host sets IsVisible FALSE on SIZE_MINIMIZED and TRUE on SIZE_RESTORED. Seen of the runtime, not in its docs: once the window is back from the taskbar its focus tracking hands the focus to the parent window | Controller::put_IsVisible, track_focus_after_restore (focus_to_parent) | windows.page_keys (typed keys reach the page after a restore) |
// | ContentLoading follows NavigationStarting and precedes NavigationCompleted; none for a cancelled navigation | WebView::end_navigation | windows.page_keys |
// | a zoom the person applies (Ctrl-Plus, Ctrl-Minus, Ctrl with the wheel, unless IsZoomControlEnabled is FALSE) raises ZoomFactorChanged and "is only for the current page and is reset on a navigation", ZoomFactorChanged then coming right after ContentLoading | Controller::zoom_step, wheel_zoom, content_loading (browser.cpp) | windows.page_keys (the person's zoom, by key and by wheel, kept across navigations) |
// | a ZoomFactor the host sets "becomes the new default zoom", applies across navigations and is what Ctrl+0 returns to; no ZoomFactorChanged for it, unless it was out of the supported range: then the event comes for the factor applied, which ZoomFactor reports only from then on | Controller::put_ZoomFactor, browser_action (zoom_reset) | windows.page_keys (Ctrl+0 gives 100 %) |
// | PermissionRequested: Uri is "the origin of the web content that requests the permission"; State starts at DEFAULT ("the default browser behavior"); GetDeferral to decide later; the state "is saved in the profile by default" (SavesInProfile TRUE) | PermissionRequestedArgs, WebView::permission_requested (permission … state= saves_in_profile= deferred=) | windows.permissions (each kind and origin) |
// | notifications: "Apps that would like to show notifications should handle PermissionRequested events and no browser permission prompt will be shown"; DEFAULT for them counts as denied; a page without the permission gets no notification | WebView::permission_requested (the origins allowed), WebView::notification (not_permitted) | windows.permissions (another origin denied) |
// | ICoreWebView2_24's NotificationReceived carries the sender's origin and the notification; left unhandled, "WebView will display the default notification UI"; ReportShown, ReportClicked and ReportClosed fail with ERROR_INVALID_STATE unless Handled (and, for the last two, shown) | NotificationReceivedArgs, Notification, WebView::notification (handled=) | windows.permissions (left to the runtime, the window flashing) |
// clang-format on
//
// Environment variables, read when the program calls in:
//   STANDIN_WEBVIEW2_RECORD    the file the record is appended to (UTF-8)
//   STANDIN_WEBVIEW2_COMMANDS  the pipe a test's commands come through, as
//                              \\.\pipe\<name>; the stand-in is its server
//   STANDIN_WEBVIEW2_FAIL      one step that fails with
//                              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), or
//                              with ERROR_INVALID_STATE as "<step>
//                              invalid_state":
//                              environment_call (the export itself returns
//                              it, as the real loader does without a
//                              runtime), environment (the completion handler
//                              gets it), controller (likewise)
//   STANDIN_WEBVIEW2_HOLD      controller: a controller asked for is not
//                              made; only its parent window's end completes
//                              the creation (E_ABORT)
//   STANDIN_WEBVIEW2_NEWEST    <n>: a runtime older than the SDK, whose web
//                              view offers no ICoreWebView2_<m> past
//                              ICoreWebView2_<n>
//
// The record: one line per thing, "<what> <details>", written through at
// once. Values are escaped: a backslash doubled, \n \r \t, other control
// bytes \xHH, the rest as is; so a Windows path reads C:\\users\\…. A value
// may hold spaces and runs to the next " key=" or the end of the line.
//
//   environment user_data=<folder|null> browser=<folder|null>
//   environment_options language=<text|-> arguments=<text|->   options given
//   environment_refused <hresult>          the export said no at once
//   fail <step> <hresult>                  STANDIN_WEBVIEW2_FAIL at work
//   controller parent=<hwnd as 0x…>
//   setting <name>=<0|1>                   IsScriptEnabled, AreDevToolsEnabled, …
//   setting UserAgent=<text>
//   script_on_document_created <script>
//   execute_script <script>
//   filter <uri pattern> <context>         all, document, image, fetch, …
//                                          (the deprecated call)
//   filter <uri pattern> <context> sources=<document|shared_worker|service_worker|all|mask>
//                                          ICoreWebView2_22's call
//   interface_refused ICoreWebView2_<m>    newer than STANDIN_WEBVIEW2_NEWEST
//   add_handler <event>                    NavigationStarting, DownloadStarting, …
//   remove_handler <event>
//   navigate <uri>
//   reload
//   navigation_starting <uri> cancelled=<0|1>
//   resource <uri> status=<n> reason=<text> headers=<text> body=<bytes>
//   resource <uri> response=none           the handlers gave no response
//   resource <uri> not_filtered            no filter names it: nothing fired
//   navigation_completed <uri> success=<0|1> error=<none|operation_canceled|unknown> id=<n>
//   frame_navigation_starting <uri> cancelled=<0|1>
//   new_window <uri> handled=<0|1>
//   script_dialog <alert|confirm|prompt|beforeunload> accepted=<0|1> result=<text>
//   process_failed <browser_exited|render_exited|render_unresponsive>
//   browser_process_exited <failed|normal>  the environment's event
//   browser_process_bound                  a new browser process for an
//                                          environment whose last one exited
//   controller_aborted parent=<hwnd>       its parent went first: E_ABORT
//   close_parent parent=<hwnd>             WM_CLOSE posted to it
//   download <suggested path> cancelled=<0|1> result=<path> handled=<0|1>
//   download_link <uri>                    a download link followed
//   window_close_requested
//   deferral_complete <event>
//   deferral_dropped <event>               released without Complete
//   bounds <left> <top> <right> <bottom>
//   visible <0|1>
//   focus <programmatic|next|previous>
//   parent_position_changed
//   close_controller
//   close_controller released              its last reference went unclosed
//   invalid_state <method>                 a call after the controller closed
//   not_implemented <method>               beyond what the stand-in knows
//   command <line>                         a test's command, as it arrived
//   no_web_view <line>                     … with no open web view to act on
//   unknown_command <line>
//   document <uri> scripts_ready=<0|1>     a document created; 0: the scripts
//                                          added for it were not in place yet
//   execute_script_on_error_page <script>  a script run in the error page
//   focus_holder <web_view|parent|none|other>
//   web_view_focus <got|lost>              the page's window got or lost the
//                                          keyboard focus (GotFocus, LostFocus)
//   focus_to_parent                        the focus tracking, after a restore
//   page_typed <character>                 a character typed reached the page
//   page_window_failed <reason>
//   browser_action <what> [wheel]          the browser's own handling of a key
//                                          let through (or of Ctrl with the
//                                          wheel): zoom_in, zoom_out,
//                                          zoom_reset, find, find_next,
//                                          find_previous, print
//   zoom_factor_changed <factor> by=<person|navigation|normalized>
//                                          ZoomFactorChanged, the factor as 1.10
//   put_zoom <factor>                      the program set ZoomFactor
//   zoom <factor>                          the page's zoom, when asked for
//   accelerator_key <kind> <key as 0x…> ctrl=<0|1> shift=<0|1> alt=<0|1> handled=<0|1> browser_key=<0|1>
//                                          kind: key_down, key_up,
//                                          system_key_down, system_key_up
//   key <key as 0x…> not_accelerator       a key that raises no event
//   dpi_changed <dpi> client=<w>x<h>      the parent's client area after it
//   minmax min=<w>x<h>                     the parent's minimum track size
//   off_ui_thread <what>                   a call, AddRef or Release made on
//                                          another thread than the UI thread
//   command_channel_failed <reason>
//   permission <kind> <uri> state=<default|allow|deny> saves_in_profile=<0|1> deferred=<0|1>
//                                          what the handlers decided
//   notification <origin> handled=<0|1> title=<text>
//                                          handled=0: the runtime shows it
//   notification <origin> not_permitted    no permission: nothing raised
//   notification_reported <shown|clicked|closed>
//
// An event's line is written when the event has ended: its handlers have
// returned and the deferrals they took are complete, so it says what they
// decided. process_failed and window_close_requested have nothing to
// decide and are written before the handlers run.
//
// Commands, one line each through the pipe (standin_command.exe sends one),
// carried out on the UI thread on the newest web view still open:
//   navigate_starting <uri>     a navigation the page started: NavigationStarting
//                               (user-initiated), then as Navigate does
//   frame_navigation <uri>      FrameNavigationStarting
//   new_window <uri>            NewWindowRequested
//   script_dialog <kind> [message]   ScriptDialogOpening; kind: alert, confirm,
//                               prompt or beforeunload
//   process_failed <kind> [environment_first]
//                               ProcessFailed; kind: render_exited,
//                               browser_exited or render_unresponsive. For
//                               browser_exited the environment's
//                               BrowserProcessExited follows, or comes first
//                               with environment_first
//   resource <uri> [context]    WebResourceRequested (context: document unless
//                               given), when a filter names it
//   download <suggested path>   DownloadStarting
//   download_link <uri> <suggested path>   a link with the download attribute
//                               to a file the page made (data:, blob:):
//                               DownloadStarting only, no navigation
//   window_close                WindowCloseRequested
//   modal_loop                  a message box of the stand-in's own on the UI
//                               thread (a modal loop of Windows'), until it
//                               is closed or the thread's loops are ended
//   browser_exits               every environment's browser process ends, also
//                               one no web view was made in yet (recorded as
//                               browser_exited)
//   close_parent                posts WM_CLOSE to the parent window of each
//                               controller still on its way
//   fail <step> [invalid_state] the step fails from now on, as with
//                               STANDIN_WEBVIEW2_FAIL
//   navigation_fails <uri>      a navigation the page started that cannot
//                               reach its server: it completes with IsSuccess
//                               FALSE (cannot_connect), and the page is the
//                               runtime's error page until the next navigation
//   page_guards_leaving         the page gets a leave-page handler and the
//                               person acts in it: the next navigation away
//                               raises ScriptDialogOpening (beforeunload)
//                               first, and starts only when it is accepted
//   page_answers                a page that was busy answers again
//   focus_report                records which window holds the focus
//   dpi_changed <dpi> <w> <h>   sends the parent window WM_DPICHANGED with
//                               the rectangle 0,0,w,h as the suggested one
//   minmax_report               asks the parent window WM_GETMINMAXINFO
//   key <key> [ctrl] [shift] [alt]   the person presses and releases a key
//                               (its virtual-key code: 0xbb or 187) with
//                               those held, the page having the focus
//   zoom_report                 records the page's zoom
//   permission <kind> <uri>     a page of the origin `uri` asks for a
//                               permission: PermissionRequested; kind:
//                               notifications, camera,
//                               multiple_automatic_downloads, … (names.h)
//   notification <origin> <title>   a page of `origin` shows a notification:
//                               NotificationReceived, once that origin was
//                               allowed notifications
//
// The page's own window takes the person's real input too: the characters
// typed while it has the focus, and the wheel turned over it with Ctrl held,
// which zooms as the runtime does.
//
// Navigate(uri) and the navigations above: NavigationStarting; when not
// cancelled and a filter names the uri for documents, WebResourceRequested
// and its response recorded; then the source is the uri and
// NavigationCompleted fires (a response of 400 or more, or a cancelled
// navigation, completes unsuccessfully).

#include "standin.h"

#include "platform/windows/win32.h"

#include <objbase.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "com_object.h"
#include "names.h"
#include "web_view.h"

namespace dorv::standin {

using platform::win32::Handle;

namespace {

constexpr UINT run_task = WM_APP + 1;
constexpr wchar_t window_class[] = L"DorvStandinWebView2";

std::optional<std::wstring> variable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return std::nullopt;
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);
  }
}

std::string hresult_text(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(result));
  return text;
}

class ExclusiveLock {
 public:
  explicit ExclusiveLock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;
  ~ExclusiveLock() { ReleaseSRWLockExclusive(&lock_); }

 private:
  SRWLOCK& lock_;
};

// ---- the UI thread ---------------------------------------------------------------

class MessageWindow {
 public:
  explicit MessageWindow(HWND window) : window_(window) {}
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;
  ~MessageWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  HWND get() const { return window_; }

 private:
  HWND window_;
};

// Tasks waiting for their time, by timer. UI thread only.
std::map<UINT_PTR, std::function<void()>>& timed_tasks() {
  static std::map<UINT_PTR, std::function<void()>> tasks;
  return tasks;
}

LRESULT CALLBACK run_tasks(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER) {
    KillTimer(window, wparam);
    const auto found = timed_tasks().find(wparam);
    if (found == timed_tasks().end()) return 0;
    const auto task = std::move(found->second);
    timed_tasks().erase(found);
    task();
    return 0;
  }
  if (message != run_task) return DefWindowProcW(window, message, wparam, lparam);
  const std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
  (*task)();
  return 0;
}

// The thread of the first environment, and a message-only window of ours
// on it that the completions and events are posted to. Never destroyed:
// the program's references to our objects, and tasks still queued, may
// outlive any order of static destruction.
struct UiThread {
  DWORD id;
  MessageWindow window;
};
UiThread* ui_thread = nullptr;

HRESULT start_ui_thread() {
  if (ui_thread != nullptr) return ui_thread->id == GetCurrentThreadId() ? S_OK : RPC_E_WRONG_THREAD;
  // Pinned: the program may free the loader while our window and objects
  // still live, as nothing tells it to wait.
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                          reinterpret_cast<LPCWSTR>(&start_ui_thread), &self)) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  WNDCLASSEXW description{};
  description.cbSize = sizeof description;
  description.lpfnWndProc = &run_tasks;
  description.hInstance = self;
  description.lpszClassName = window_class;
  if (RegisterClassExW(&description) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  HWND window = CreateWindowExW(0, window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, self, nullptr);
  if (window == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  ui_thread = new UiThread{GetCurrentThreadId(), MessageWindow(window)};
  note_reference = &note_thread;
  return S_OK;
}

// ---- the commands ------------------------------------------------------------------

// "<virtual key> [ctrl] [shift] [alt]", the key as a number (0xbb or 187).
std::optional<KeyPress> key_press(const std::string& text) {
  char* end = nullptr;
  const unsigned long key = std::strtoul(text.c_str(), &end, 0);
  if (end == text.c_str() || key == 0 || key > 0xFE) return std::nullopt;
  KeyPress press{.key = static_cast<UINT>(key)};
  std::string rest(end);
  for (size_t at = 0; at < rest.size();) {
    const size_t next = std::min(rest.find(' ', at), rest.size());
    const std::string word = rest.substr(at, next - at);
    at = next + 1;
    if (word.empty()) continue;
    if (word == "ctrl")
      press.ctrl = true;
    else if (word == "shift")
      press.shift = true;
    else if (word == "alt")
      press.alt = true;
    else
      return std::nullopt;
  }
  return press;
}

void run_command(const std::string& line) {
  record("command " + escaped(line));
  const size_t space = line.find(' ');
  const std::string verb = line.substr(0, space);
  const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
  if (line == "modal_loop") {
    // A loop of Windows' own on the UI thread, as while a window is moved
    // or a menu is open: everything posted to the thread is dispatched by
    // it until it ends.
    record("modal_loop");
    MessageBoxW(nullptr, L"Um laço modal do Windows", L"Modal", MB_OK);
    return record("modal_loop ended");
  }
  if (line == "browser_exits") {
    Environment::lose_every_browser();
    return record("browser_exited");
  }
  if (line == "close_parent") return Environment::close_waiting_parents();
  if (verb == "fail" && !rest.empty()) return fail_from_now(rest);
  WebView* newest = WebView::newest();
  if (newest == nullptr) return record("no_web_view " + escaped(line));
  const ComRef<WebView> view = ComRef<WebView>::share(newest);

  // "<word> [rest]" of the command's argument.
  const size_t second = rest.find(' ');
  const std::string word = rest.substr(0, second);
  const std::string after = second == std::string::npos ? std::string() : rest.substr(second + 1);

  if (verb == "navigate_starting" && !rest.empty()) {
    view->begin_navigation(wide(rest), true);
  } else if (verb == "frame_navigation" && !rest.empty()) {
    view->frame_navigation(wide(rest));
  } else if (verb == "new_window" && !rest.empty()) {
    view->new_window(wide(rest));
  } else if (auto kind = value_of(dialog_kinds, word); verb == "script_dialog" && kind) {
    view->script_dialog(*kind, wide(after));
  } else if (auto failure = value_of(process_failures, word);
             verb == "process_failed" && failure && (after.empty() || after == "environment_first")) {
    view->process_failed(*failure, after == "environment_first");
  } else if (auto context = after.empty() ? COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT
                                          : value_of(resource_contexts, after);
             verb == "resource" && !word.empty() && context) {
    view->resource(wide(word), *context);
  } else if (verb == "download" && !rest.empty()) {
    view->download(wide(rest));
  } else if (verb == "download_link" && !word.empty() && !after.empty()) {
    // The renderer hands such a link to the download manager itself: no
    // navigation, so no NavigationStarting.
    record("download_link " + escaped(word));
    view->download(wide(after));
  } else if (verb == "window_close" && rest.empty()) {
    view->window_close();
  } else if (verb == "navigation_fails" && !rest.empty()) {
    view->failing_navigation(wide(rest));
  } else if (verb == "page_guards_leaving" && rest.empty()) {
    view->guard_leaving();
  } else if (verb == "page_answers" && rest.empty()) {
    view->page_answers();
  } else if (verb == "focus_report" && rest.empty()) {
    view->report_focus();
  } else if (verb == "zoom_report" && rest.empty()) {
    view->report_zoom();
  } else if (unsigned dpi = 0, width = 0, height = 0;
             verb == "dpi_changed" && std::sscanf(rest.c_str(), "%u %u %u", &dpi, &width, &height) == 3) {
    view->dpi_changed(dpi, static_cast<int>(width), static_cast<int>(height));
  } else if (auto press = key_press(rest); verb == "key" && press) {
    view->press_key(*press);
  } else if (verb == "minmax_report" && rest.empty()) {
    view->report_minmax();
  } else if (auto permission = value_of(permission_kinds, word);
             verb == "permission" && permission && !after.empty()) {
    view->permission_requested(*permission, wide(after));
  } else if (verb == "notification" && !word.empty() && !after.empty()) {
    view->notification(wide(word), wide(after));
  } else {
    record("unknown_command " + escaped(line));
  }
}

// The pipe's server, on a thread of its own: one client at a time, each
// line it sends handed to the UI thread and acknowledged with one byte,
// '1' once handed over ('0' when the UI thread is gone). Acknowledging the
// hand-over, not the outcome, keeps a test free to answer whatever the
// program shows meanwhile.
class CommandChannel {
 public:
  // Opens the pipe before returning, so that a test that sees the
  // environment in the record can send at once.
  static void open(const std::wstring& name) {
    static std::set<std::wstring> opened;  // UI thread only
    if (!opened.insert(name).second) return;
    Handle pipe(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                 1, 4096, 4096, 0, nullptr));
    if (!pipe.valid()) return failed("pipe " + utf8(name) + ": " + platform::win32::last_error_text());
    auto channel = std::make_unique<CommandChannel>(std::move(pipe));
    const Handle thread(CreateThread(nullptr, 0, &CommandChannel::run, channel.get(), 0, nullptr));
    if (!thread.valid()) return failed("thread: " + platform::win32::last_error_text());
    (void)channel.release();  // the thread's now, for the rest of the process
  }

  explicit CommandChannel(Handle pipe) : pipe_(std::move(pipe)) {}

 private:
  static void failed(const std::string& reason) { record("command_channel_failed " + escaped(reason)); }

  static DWORD WINAPI run(void* parameter) {
    const std::unique_ptr<CommandChannel> channel(static_cast<CommandChannel*>(parameter));
    for (;;) {
      if (!ConnectNamedPipe(channel->pipe_.get(), nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
        failed("connect: " + platform::win32::last_error_text());
        return 1;
      }
      channel->serve_client();
      DisconnectNamedPipe(channel->pipe_.get());
    }
  }

  // Until the client closes its end, which it does after the last
  // acknowledgement has reached it. Each command runs once its client has
  // gone: one that ends the program (close_parent) would otherwise take its
  // unread acknowledgement with it, and the test would see a command lost.
  void serve_client() {
    std::string received;
    char chunk[4096];
    DWORD got = 0;
    std::vector<std::promise<void>> client_gone;
    while (ReadFile(pipe_.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) {
      received.append(chunk, got);
      for (size_t end; (end = received.find('\n')) != std::string::npos;) {
        std::string line = received.substr(0, end);
        received.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::shared_future<void> gone = client_gone.emplace_back().get_future().share();
        const bool handed = post_to_ui([line, gone] {
          gone.wait();
          run_command(line);
        });
        const char acknowledgement = handed ? '1' : '0';
        DWORD put = 0;
        WriteFile(pipe_.get(), &acknowledgement, 1, &put, nullptr);
      }
    }
    for (auto& command : client_gone) command.set_value();
  }

  Handle pipe_;
};

// ---- the environment's options -----------------------------------------------------

std::string option(ICoreWebView2EnvironmentOptions* options,
                   HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*)) {
  LPWSTR value = nullptr;
  if (FAILED((options->*get)(&value)) || value == nullptr) return "-";
  std::string text = escaped(value);
  CoTaskMemFree(value);
  return text;
}

}  // namespace

// ---- shared with the other rooms ---------------------------------------------------

std::string utf8(std::wstring_view text) { return platform::win32::utf8(text); }
std::wstring wide(std::string_view text) { return platform::win32::wide(text); }

std::string escaped(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char code[8];
          std::snprintf(code, sizeof code, "\\x%02x", byte);
          out += code;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string escaped(std::wstring_view text) { return escaped(utf8(text)); }

void record(std::string_view line) {
  const auto path = variable(L"STANDIN_WEBVIEW2_RECORD");
  if (!path || path->empty()) return;
  // Opened for each line, so a test may move or remove the file between
  // runs, and the command thread's lines never interleave with the UI's.
  static SRWLOCK lock = SRWLOCK_INIT;
  const ExclusiveLock held(lock);
  const Handle file(CreateFileW(path->c_str(), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return;
  const std::string text = std::string(line) + "\n";
  DWORD written = 0;
  WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

HRESULT not_implemented(std::string_view method) {
  record("not_implemented " + std::string(method));
  return E_NOTIMPL;
}

void note_thread(std::string_view what) {
  if (ui_thread == nullptr || ui_thread->id == GetCurrentThreadId()) return;
  record("off_ui_thread " + std::string(what));
}

bool post_to_ui_after(unsigned milliseconds, std::function<void()> task) {
  if (ui_thread == nullptr) return false;
  static UINT_PTR last_timer = 0;
  const UINT_PTR timer = ++last_timer;
  if (SetTimer(ui_thread->window.get(), timer, milliseconds, nullptr) == 0) return false;
  timed_tasks().emplace(timer, std::move(task));
  return true;
}

bool post_to_ui(std::function<void()> task) {
  if (ui_thread == nullptr) return false;
  auto boxed = std::make_unique<std::function<void()>>(std::move(task));
  if (!PostMessageW(ui_thread->window.get(), run_task, 0, reinterpret_cast<LPARAM>(boxed.get())))
    return false;
  (void)boxed.release();  // the window's, which runs and frees it
  return true;
}

namespace {
std::string& failing_from_now() {
  static std::string step;  // UI thread only
  return step;
}
}  // namespace

void fail_from_now(std::string step) { failing_from_now() = std::move(step); }

HRESULT failure_for(std::string_view step) {
  const auto variable_asked = variable(L"STANDIN_WEBVIEW2_FAIL");
  const std::string asked = variable_asked ? utf8(*variable_asked) : std::string();
  const std::string mismatched = std::string(step) + " invalid_state";
  HRESULT failure = S_OK;
  if (asked == step || failing_from_now() == step) failure = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  if (asked == mismatched || failing_from_now() == mismatched)
    failure = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  if (SUCCEEDED(failure)) return S_OK;
  record("fail " + std::string(step) + " " + hresult_text(failure));
  return failure;
}

bool held(std::string_view step) {
  const auto asked = variable(L"STANDIN_WEBVIEW2_HOLD");
  return asked && utf8(*asked) == step;
}

bool newer_than_runtime(REFIID iid) {
  const auto asked = variable(L"STANDIN_WEBVIEW2_NEWEST");
  if (!asked || asked->empty()) return false;
  // ICoreWebView2_2 … ICoreWebView2_29, the SDK's newest, by number.
  static const std::array numbered{
      &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,  &IID_ICoreWebView2_4,  &IID_ICoreWebView2_5,
      &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,  &IID_ICoreWebView2_9,
      &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12, &IID_ICoreWebView2_13,
      &IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16, &IID_ICoreWebView2_17,
      &IID_ICoreWebView2_18, &IID_ICoreWebView2_19, &IID_ICoreWebView2_20, &IID_ICoreWebView2_21,
      &IID_ICoreWebView2_22, &IID_ICoreWebView2_23, &IID_ICoreWebView2_24, &IID_ICoreWebView2_25,
      &IID_ICoreWebView2_26, &IID_ICoreWebView2_27, &IID_ICoreWebView2_28, &IID_ICoreWebView2_29};
  const long newest = std::wcstol(asked->c_str(), nullptr, 10);
  for (size_t index = 0; index < numbered.size(); ++index) {
    const long number = static_cast<long>(index) + 2;
    if (number > newest && iid == *numbered[index]) {
      record("interface_refused ICoreWebView2_" + std::to_string(number));
      return true;
    }
  }
  return false;
}

}  // namespace dorv::standin

using namespace dorv::standin;

// The loader's one export the program calls (exported by name through the
// .def file beside this).
STDAPI CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // The runtime works only in a single-threaded apartment, and answers
  // only on the thread that asked.
  APTTYPE apartment{};
  APTTYPEQUALIFIER qualifier{};
  HRESULT ready = CoGetApartmentType(&apartment, &qualifier);
  if (SUCCEEDED(ready) && apartment != APTTYPE_STA && apartment != APTTYPE_MAINSTA)
    ready = RPC_E_CHANGED_MODE;
  if (SUCCEEDED(ready)) ready = start_ui_thread();
  if (SUCCEEDED(ready)) {
    if (const auto pipe = variable(L"STANDIN_WEBVIEW2_COMMANDS"); pipe && !pipe->empty())
      CommandChannel::open(*pipe);
  }

  record("environment user_data=" + (user_data_folder != nullptr ? escaped(user_data_folder) : "null") +
         " browser=" + (browser_folder != nullptr ? escaped(browser_folder) : "null"));
  if (options != nullptr) {
    record("environment_options language=" + option(options, &ICoreWebView2EnvironmentOptions::get_Language) +
           " arguments=" + option(options, &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments));
  }
  if (SUCCEEDED(ready) && handler == nullptr) ready = E_POINTER;
  if (SUCCEEDED(ready)) ready = failure_for("environment_call");
  if (FAILED(ready)) {
    record("environment_refused " + hresult_text(ready));
    return ready;
  }

  const HRESULT failure = failure_for("environment");
  const auto done = ComRef<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
  const bool posted = post_to_ui([done, failure] {
    if (FAILED(failure)) {
      done->Invoke(failure, nullptr);
    } else {
      done->Invoke(S_OK, make<Environment>().get());
    }
  });
  return posted ? S_OK : HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}
