// The shell on GTK 3 and WebKitGTK. The UI thread owns every widget; the
// program's other threads reach them only by posting calls to that thread,
// and a caller that needs an answer waits on its own thread, never the UI's.
#include "platform/application.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "config/start_page.h"
#include "platform/linux/single_instance_start.h"
#include "platform/single_instance.h"
#include "platform/url.h"
#include "supervisor/secrets.h"
// Last: it drags in Xlib.
#include "platform/linux/gtk_x11.h"

namespace dorv::platform {
namespace gtk_shell {

[[noreturn]] void broken_assumption(std::string_view what) {
  std::fprintf(stderr, "dorv: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// GLib keeps a plain pointer for user data; these give it back its owner.
template <class T>
void delete_signal_data(gpointer data, GClosure*) {
  delete static_cast<T*>(data);
}

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Queues `work` for the UI thread. Always queued, never run in place: before
// the loop runs, g_main_context_invoke would run it on the calling thread.
void post(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(work)),
                  delete_posted);
}

// Posts `question` and waits on the calling thread for the UI thread's answer.
template <class T>
T ask(std::function<T()> question) {
  auto answer = std::make_shared<std::promise<T>>();
  auto answered = answer->get_future();
  post([answer, question = std::move(question)] { answer->set_value(question()); });
  return answered.get();
}

// X11 startup ids end in "_TIME<timestamp>" when the launcher knew when the
// person asked for the program.
std::optional<guint32> startup_time(std::string_view token) {
  const auto at = token.rfind("_TIME");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view digits = token.substr(at + 5);
  guint32 time = 0;
  const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  if (failure != std::errc() || end == digits.data()) return std::nullopt;
  return time;
}

// Brings the window to the front. On X11 the request needs a timestamp the
// window manager believes, or focus-stealing prevention keeps the window
// behind: the launcher's, when the start came with one, else the server's
// current time. Elsewhere the activation token carries that permission.
void present(GtkWindow* window, const std::string& activation_token) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (gtk_x11::is_x11(display)) {
    const auto launched = startup_time(activation_token);
    const guint32 time = launched  ? *launched
                         : surface ? gtk_x11::server_time(surface)
                                   : GDK_CURRENT_TIME;
    gtk_window_present_with_time(window, time);
    return;
  }
  if (!activation_token.empty()) gtk_window_set_startup_id(window, activation_token.c_str());
  gtk_window_present(window);
}

// ---- messages ----------------------------------------------------------------

// What the person answered, for the thread that waits for it.
struct Answer {
  std::promise<MessageAnswer> promise;
  bool given = false;

  void give(MessageAnswer answer) {
    if (given) return;
    given = true;
    promise.set_value(answer);
  }
  // A message that goes away without a response was not answered.
  ~Answer() { give(MessageAnswer::dismissed); }
};

using SharedAnswer = std::shared_ptr<Answer>;

GtkMessageType message_type(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::warning:
      return GTK_MESSAGE_WARNING;
    case MessageIcon::error:
      return GTK_MESSAGE_ERROR;
    case MessageIcon::information:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// Escape and the title bar's close button come as GTK_RESPONSE_DELETE_EVENT:
// only the buttons themselves answer.
MessageAnswer answer_of(gint response) {
  switch (response) {
    case GTK_RESPONSE_OK:
    case GTK_RESPONSE_YES:
      return MessageAnswer::yes;
    case GTK_RESPONSE_NO:
      return MessageAnswer::no;
    default:
      return MessageAnswer::dismissed;
  }
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  (*static_cast<SharedAnswer*>(data))->give(answer_of(response));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The text is shown as it is: plain text, never markup, and any invalid
// UTF-8 replaced rather than refused.
void open_message(const std::string& title, const std::string& text, MessageIcon icon,
                  MessageButtons buttons, SharedAnswer answer) {
  const std::unique_ptr<gchar, decltype(&g_free)> shown(
      g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size())), g_free);
  GtkWidget* dialog = gtk_message_dialog_new(
      nullptr, GtkDialogFlags{}, message_type(icon),
      buttons == MessageButtons::yes_no ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", shown.get());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response),
                        new SharedAnswer(std::move(answer)), delete_signal_data<SharedAnswer>,
                        GConnectFlags{});
  gtk_widget_show_all(dialog);
  present(GTK_WINDOW(dialog), "");
}

// ---- the folder picker -----------------------------------------------------------

struct FolderAnswer {
  std::promise<std::optional<std::filesystem::path>> promise;
  bool given = false;

  void give(std::optional<std::filesystem::path> folder) {
    if (given) return;
    given = true;
    promise.set_value(std::move(folder));
  }
  ~FolderAnswer() { give(std::nullopt); }
};

using SharedFolderAnswer = std::shared_ptr<FolderAnswer>;

// A choice that is not a local path (a remote location) counts as no choice
// here; the caller then asks again.
void on_folder_response(GtkDialog* dialog, gint response, gpointer data) {
  auto& answer = *static_cast<SharedFolderAnswer*>(data);
  if (response != GTK_RESPONSE_ACCEPT) {
    answer->give(std::nullopt);
  } else {
    const std::unique_ptr<gchar, decltype(&g_free)> folder(
        gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)), g_free);
    answer->give(folder ? std::optional<std::filesystem::path>(folder.get())
                        : std::optional<std::filesystem::path>(std::filesystem::path()));
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void open_folder_picker(const std::string& title, SharedFolderAnswer answer) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, g_dgettext("gtk30", "_Cancel"),
      GTK_RESPONSE_CANCEL, g_dgettext("gtk30", "_Open"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_folder_response),
                        new SharedFolderAnswer(std::move(answer)),
                        delete_signal_data<SharedFolderAnswer>, GConnectFlags{});
  gtk_widget_show_all(dialog);
  present(GTK_WINDOW(dialog), "");
}

// ---- windows -------------------------------------------------------------------

struct NavigationPolicy {
  std::function<bool(const Url&)> on_navigation;
  std::function<void(const Url&)> on_new_window;
};

std::string address_of(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri != nullptr ? uri : "";
}

std::string requested_address(WebKitPolicyDecision* decision) {
  return address_of(webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
}

// A page asked for a window; none is made, and the policy says where the
// address goes.
void hand_over_new_window(const NavigationPolicy& policy, const std::string& address) {
  if (!policy.on_new_window) return;
  if (auto url = parse_url(address); url.ok()) policy.on_new_window(url.value());
}

bool may_load(const NavigationPolicy& policy, const std::string& address) {
  if (!policy.on_navigation) return true;
  // Empty documents a page makes for itself carry no address to govern.
  if (address == "about:blank" || address == "about:srcdoc") return true;
  // An address the parser refuses cannot be judged, so it is not loaded.
  auto url = parse_url(address);
  return url.ok() && policy.on_navigation(url.value());
}

// A file the server hands out (an attachment, or something the web view
// cannot show) is saved, never shown in place of the page.
bool should_save(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
  SoupMessageHeaders* headers =
      webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(decision));
  const char* disposition =
      headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  return disposition != nullptr && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

// A script's window.open reaches the shell here rather than as a new-window
// policy decision; it gets no window either, and its address goes where the
// policy says.
GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  hand_over_new_window(*static_cast<const NavigationPolicy*>(data), address_of(action));
  return nullptr;
}

// ---- downloads -------------------------------------------------------------------

void on_save_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* download = static_cast<WebKitDownload*>(data);
  const std::unique_ptr<gchar, decltype(&g_free)> uri(
      response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog)) : nullptr,
      g_free);
  if (uri) {
    webkit_download_set_destination(download, uri.get());
  } else {
    webkit_download_cancel(download);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Asks where to save, as a desktop browser does, without holding up the UI:
// the download waits for the answer.
gboolean choose_destination(WebKitDownload* download, gchar* suggested_name, gpointer) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  GtkWidget* top = view != nullptr ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      g_dgettext("gtk30", "Save File"),
      top != nullptr && gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr,
      GTK_FILE_CHOOSER_ACTION_SAVE, g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL,
      g_dgettext("gtk30", "_Save"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  if (suggested_name != nullptr) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), suggested_name);
  if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), downloads);
  }
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_save_response), g_object_ref(download),
                        [](gpointer data, GClosure*) { g_object_unref(data); }, GConnectFlags{});
  gtk_widget_show_all(dialog);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(choose_destination), nullptr);
}

// Once per web context, however many windows share it.
void watch_downloads(WebKitWebContext* context) {
  static constexpr const char* watched = "dorv-downloads-watched";
  if (g_object_get_data(G_OBJECT(context), watched) != nullptr) return;
  g_object_set_data(G_OBJECT(context), watched, GINT_TO_POINTER(1));
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

// ---- page isolation --------------------------------------------------------------

// Pages get no dialogs of the shell: alert returns at once and confirm gives
// a rejected promise. Installed in every frame before any page script runs.
constexpr const char* page_dialog_replacements = R"((() => {
  const alert = function alert() {};
  const confirm = function confirm() {
    return Promise.reject(new Error('confirm não está disponível nesta janela'));
  };
  Object.defineProperty(window, 'alert', { value: alert, writable: true, configurable: true });
  Object.defineProperty(window, 'confirm', { value: confirm, writable: true, configurable: true });
})();)";

void isolate_pages(WebKitWebView* view) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  WebKitUserScript* script = webkit_user_script_new(
      page_dialog_replacements, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// A backstop for the replacements above: a page that reaches the original
// alert or confirm still gets no native dialog. Prompts and leave-page
// questions keep the web view's own.
gboolean suppress_page_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      return TRUE;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      return TRUE;
    default:
      return FALSE;
  }
}

// ---- navigation -----------------------------------------------------------------

// The policy governs where the window's page goes. WebKitGTK asks this same
// question for loads inside frames and gives no public way to tell the two
// apart, so frames answer to it too; the server's own pages embed only
// their own addresses (their content policy allows nothing else), which it
// lets through.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer data) {
  const auto& policy = *static_cast<const NavigationPolicy*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      if (may_load(policy, requested_address(decision))) return FALSE;  // WebKit goes ahead
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      hand_over_new_window(policy, requested_address(decision));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      if (!should_save(WEBKIT_RESPONSE_POLICY_DECISION(decision))) break;
      webkit_policy_decision_download(decision);
      return TRUE;
  }
  return FALSE;
}

// A page that could not load (the server was down) shows the failure in its
// place, as the web view would, but with the failed address as the page's
// base: the view's own error page has none, so a script that goes to "/"
// from there (the reload after the server came back) would lead nowhere.
gboolean show_load_failure(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* failure,
                           gpointer) {
  if (g_error_matches(failure, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(failure, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(failure, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD)) {
    return FALSE;
  }
  const std::unique_ptr<gchar, decltype(&g_free)> text(g_markup_escape_text(failure->message, -1), g_free);
  const std::string page = std::string("<html><body>") + text.get() + "</body></html>";
  webkit_web_view_load_alternate_html(view, page.c_str(), failing_uri, failing_uri);
  return TRUE;
}

// ---- scripts -------------------------------------------------------------------

// A script sent while a page loads waits for that page: run at once it would
// act on the document about to be replaced (a blank one, or the failure the
// load is leaving), and its effect would be lost with it.
struct HeldScripts {
  std::vector<std::string> scripts;
};

constexpr const char* held_scripts_key = "dorv-held-scripts";

HeldScripts& held_scripts(WebKitWebView* view) {
  auto* held = static_cast<HeldScripts*>(g_object_get_data(G_OBJECT(view), held_scripts_key));
  if (held != nullptr) return *held;
  held = new HeldScripts;
  g_object_set_data_full(G_OBJECT(view), held_scripts_key, held,
                         [](gpointer data) { delete static_cast<HeldScripts*>(data); });
  return *held;
}

void evaluate(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void run_or_hold(WebKitWebView* view, std::string script) {
  if (webkit_web_view_is_loading(view)) {
    held_scripts(view).scripts.push_back(std::move(script));
    return;
  }
  evaluate(view, script);
}

// A failed load finishes too, and its failure page then starts a load of
// its own: the held scripts wait for whatever the view finally shows.
void run_held_scripts(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || webkit_web_view_is_loading(view)) return;
  const auto scripts = std::exchange(held_scripts(view).scripts, {});
  for (const auto& script : scripts) evaluate(view, script);
}

// The page's own process died (a crash, or it ran out of memory): rather than
// leave the user a blank window, load the same server's root page again.
void reload_after_crash(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* current = webkit_web_view_get_uri(view);
  if (current == nullptr) return;
  // Read as the navigation policy reads it: the page may hold an address the
  // strict grammar refuses, and the reload must not depend on it.
  const auto url = parse_url(current);
  if (!url) return;
  std::unique_ptr<char, decltype(&g_free)> root(
      g_uri_join(G_URI_FLAGS_NONE, url->scheme.c_str(), nullptr, url->host.empty() ? nullptr : url->host.c_str(),
                 url->port ? *url->port : -1, "/", nullptr, nullptr),
      g_free);
  webkit_web_view_load_uri(view, root.get());
}

void size_window(GtkWindow* window, const WindowSettings& settings) {
  gtk_window_set_default_size(window, settings.width > 0 ? settings.width : -1,
                              settings.height > 0 ? settings.height : -1);
  if (settings.minimum_width > 0 || settings.minimum_height > 0) {
    GdkGeometry hints{};
    hints.min_width = std::max(settings.minimum_width, 0);
    hints.min_height = std::max(settings.minimum_height, 0);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (settings.maximized) gtk_window_maximize(window);
}

// A browser that cannot be opened is not reported: the page stays as it was.
void ignore_launch_result(GObject*, GAsyncResult* result, gpointer) {
  g_app_info_launch_default_for_uri_finish(result, nullptr);
}

// ---- the shell -------------------------------------------------------------------

class GtkShell final : public Shell {
 public:
  explicit GtkShell(std::string product_name)
      : product_name_(std::move(product_name)), ui_thread_(std::this_thread::get_id()) {}

  MessageAnswer show_message(std::string_view text, MessageIcon icon, MessageButtons buttons) override {
    require_background_thread("show_message");
    auto answer = std::make_shared<Answer>();
    auto answered = answer->promise.get_future();
    post([this, text = std::string(text), icon, buttons, answer]() mutable {
      open_message(product_name_, text, icon, buttons, std::move(answer));
    });
    return answered.get();
  }

  std::optional<std::filesystem::path> pick_folder(std::string_view title) override {
    require_background_thread("pick_folder");
    auto answer = std::make_shared<FolderAnswer>();
    auto answered = answer->promise.get_future();
    post([title = std::string(title), answer]() mutable { open_folder_picker(title, std::move(answer)); });
    return answered.get();
  }

  Status build_window(const WindowSettings& settings) override {
    require_background_thread("build_window");
    return ask<Status>([this, &settings] { return create_window(settings); });
  }

  bool has_window(std::string_view label) override {
    if (on_ui_thread()) return windows_.contains(label);
    return ask<bool>([this, label = std::string(label)] { return windows_.contains(label); });
  }

  void restore_window(std::string_view label) override {
    with_window(label, [](WindowParts& parts) { gtk_window_deiconify(parts.window); });
  }

  void focus_window(std::string_view label) override {
    with_window(label, [this](WindowParts& parts) {
      present(parts.window, std::exchange(activation_token_, ""));
    });
  }

  void run_script(std::string_view label, std::string script) override {
    with_window(label, [script = std::move(script)](WindowParts& parts) mutable {
      run_or_hold(parts.view, std::move(script));
    });
  }

  void intercept_close(std::string_view label, std::function<void()> on_close_request) override {
    with_window(label, [on_close_request = std::move(on_close_request)](WindowParts& parts) {
      parts.on_close_request = on_close_request;
    });
  }

  void open_in_browser(std::string url) override {
    post([url = std::move(url)] {
      GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gdk_display_get_default());
      g_app_info_launch_default_for_uri_async(url.c_str(), G_APP_LAUNCH_CONTEXT(context), nullptr,
                                              ignore_launch_result, nullptr);
      g_object_unref(context);
    });
  }

  // The first exit code asked for is the one the process ends with.
  void request_exit(int code) override {
    std::lock_guard lock(loop_mutex_);
    if (!exit_code_) exit_code_ = code;
    if (loop_ != Loop::running) end_process(*exit_code_);
    post([] { gtk_main_quit(); });
  }

  // ---- for the application, on the UI thread ----

  void remember_activation_token(std::string token) { activation_token_ = std::move(token); }

  void loop_starts() {
    std::lock_guard lock(loop_mutex_);
    loop_ = Loop::running;
  }

  // The exit code the process ends with.
  int loop_ended() {
    std::lock_guard lock(loop_mutex_);
    loop_ = Loop::ended;
    return exit_code_.value_or(0);
  }

  void destroy_windows() {
    std::vector<GtkWidget*> open;
    for (const auto& [label, parts] : windows_) open.push_back(GTK_WIDGET(parts.window));
    for (GtkWidget* window : open) gtk_widget_destroy(window);
  }

  // True when the program has taken over closing this window: it hears of
  // the request and the window stays.
  bool close_requested(const std::string& label) {
    const auto found = windows_.find(label);
    if (found == windows_.end() || !found->second.on_close_request) return false;
    const auto on_close_request = found->second.on_close_request;
    on_close_request();
    return true;
  }

  // A window that closed by itself ends the program.
  void window_destroyed(const std::string& label, GtkWindow* window) {
    const auto found = windows_.find(label);
    if (found != windows_.end() && found->second.window == window) windows_.erase(found);
    std::lock_guard lock(loop_mutex_);
    if (loop_ != Loop::running) return;  // the windows going away after the loop
    if (!exit_code_) exit_code_ = 0;
    gtk_main_quit();
  }

  [[noreturn]] static void end_process(int code) {
    // Other threads still run: no static destructors, only what is buffered.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
  }

 private:
  struct WindowParts {
    GtkWindow* window;  // owned by GTK's list of windows until it is destroyed
    WebKitWebView* view;
    std::function<void()> on_close_request;  // empty: closing goes ahead
  };
  struct WindowLabel {
    GtkShell* shell;
    std::string label;
  };
  enum class Loop { not_started, running, ended };

  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }

  // The UI thread waiting for itself would never wake.
  void require_background_thread(const char* request) const {
    if (on_ui_thread()) {
      broken_assumption(std::string(request) +
                        " foi chamado na thread da interface, que não pode esperar");
    }
  }

  void with_window(std::string_view label, std::function<void(WindowParts&)> action) {
    post([this, label = std::string(label), action = std::move(action)] {
      const auto found = windows_.find(label);
      if (found != windows_.end()) action(found->second);
    });
  }

  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    const auto& link = *static_cast<const WindowLabel*>(data);
    return link.shell->close_requested(link.label) ? TRUE : FALSE;
  }

  static void on_window_destroy(GtkWidget* window, gpointer data) {
    const auto& link = *static_cast<const WindowLabel*>(data);
    link.shell->window_destroyed(link.label, GTK_WINDOW(window));
  }

  // Each connection owns its own copy of the label.
  void connect_with_label(GtkWidget* window, const char* signal, GCallback handler,
                          const std::string& label) {
    g_signal_connect_data(window, signal, handler, new WindowLabel{this, label},
                          delete_signal_data<WindowLabel>, GConnectFlags{});
  }

  Status create_window(const WindowSettings& settings) {
    if (windows_.contains(settings.label))
      return error("a janela " + settings.label + " já existe");
    GtkWidget* view = webkit_web_view_new();
    if (view == nullptr) return error("não foi possível criar a área da página");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
    size_window(GTK_WINDOW(window), settings);
    gtk_container_add(GTK_CONTAINER(window), view);  // the window now owns the view

    // One policy for both questions, owned by the view: its handlers are gone
    // before its data is freed.
    auto* policy = new NavigationPolicy{settings.on_navigation, settings.on_new_window};
    g_object_set_data_full(G_OBJECT(view), "dorv-navigation-policy", policy,
                           [](gpointer data) { delete static_cast<NavigationPolicy*>(data); });
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), policy);
    g_signal_connect(view, "create", G_CALLBACK(refuse_new_view), policy);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(reload_after_crash), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(show_load_failure), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(run_held_scripts), nullptr);
    g_signal_connect(view, "script-dialog", G_CALLBACK(suppress_page_dialog), nullptr);
    isolate_pages(WEBKIT_WEB_VIEW(view));
    watch_downloads(webkit_web_view_get_context(WEBKIT_WEB_VIEW(view)));
    connect_with_label(window, "delete-event", G_CALLBACK(on_delete_event), settings.label);
    connect_with_label(window, "destroy", G_CALLBACK(on_window_destroy), settings.label);
    windows_.emplace(settings.label, WindowParts{GTK_WINDOW(window), WEBKIT_WEB_VIEW(view), {}});

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), settings.url.c_str());
    gtk_widget_show_all(window);
    present(GTK_WINDOW(window), "");
    return Ok{};
  }

  const std::string product_name_;
  const std::thread::id ui_thread_;
  // UI thread only.
  std::map<std::string, WindowParts, std::less<>> windows_;
  std::string activation_token_;  // for the next focus request

  std::mutex loop_mutex_;
  Loop loop_ = Loop::not_started;  // guarded by loop_mutex_
  std::optional<int> exit_code_;   // guarded by loop_mutex_
};

gboolean run_setup(gpointer data);

}  // namespace gtk_shell

// Lives as long as the process, which ends by _exit.
struct Application::State {
  ApplicationBuilder builder;
  std::unique_ptr<gtk_shell::GtkShell> shell;
  std::optional<SingleInstanceGuard> guard;
};

namespace gtk_shell {

gboolean run_setup(gpointer data) {
  auto& state = *static_cast<Application::State*>(data);
  if (state.builder.setup == nullptr) return G_SOURCE_REMOVE;
  const Status ready = state.builder.setup(AppHandle{state.shell.get()});
  if (!ready) broken_assumption("a preparação do programa falhou: " + error_text(ready));
  return G_SOURCE_REMOVE;
}

// Later starts in this session land here, on the listener's thread; the
// program hears of them on the UI thread, with the token that lets its
// window take the focus.
void listen_for_later_starts(SingleInstanceGuard& guard, GtkShell* shell,
                             SecondInstanceCallback callback) {
  guard.listen([shell, callback](SecondStart start) {
    post([shell, callback, start = std::move(start)]() mutable {
      shell->remember_activation_token(std::move(start.activation_token));
      callback(AppHandle{shell}, std::move(start.arguments), std::move(start.working_folder));
    });
  });
}

// The window icon, from the PNG embedded in the program, for every window.
void set_window_icon(std::span<const unsigned char> png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

// Overlay scrollbars flash on every page load and fade out over about three
// seconds, and each step of the fade repaints the whole web view in this
// process: some 600 ms of CPU per load in a maximized window, all of it after
// the page is quiet. Classic scrollbars never animate, and they are what the
// page shows on Windows too.
void use_classic_scrollbars() {
  g_object_set(gtk_settings_get_default(), "gtk-overlay-scrolling", FALSE, nullptr);
}

// The shell's own origin, dorv://localhost/, serves the embedded front end,
// each response with a nonce of its own in the page and in its policy.
void serve_own_page(WebKitURISchemeRequest* request, gpointer data) {
  const auto& context = *static_cast<const AppContext*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const auto page = serve_embedded(context, path != nullptr ? path : "", random_hex_secret(16));
  if (!page) {
    GError* missing = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "não encontrado");
    webkit_uri_scheme_request_finish_error(request, missing);
    g_error_free(missing);
    return;
  }
  GBytes* body = g_bytes_new(page->body.data(), page->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(page->body.size()));
  webkit_uri_scheme_response_set_content_type(response, page->mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", page->content_security_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace gtk_shell

void Application::run() {
  gtk_shell::GtkShell& shell = *state_->shell;
  g_idle_add(gtk_shell::run_setup, state_);
  shell.loop_starts();
  gtk_main();
  const int code = shell.loop_ended();
  shell.destroy_windows();
  gtk_shell::GtkShell::end_process(code);
}

Result<Application> build_application(const ApplicationBuilder& builder,
                                      const AppContext& context) {
  auto state = std::make_unique<Application::State>();
  state->builder = builder;
  state->shell = std::make_unique<gtk_shell::GtkShell>(context.product_name);

  if (builder.single_instance != nullptr) {
    auto guard = SingleInstanceGuard::claim(context.identifier, start_of_this_process());
    if (!guard) return guard.failure();
    if (guard->role() == SingleInstanceGuard::Role::handed_over) _exit(0);
    state->guard = std::move(guard).value();
    gtk_shell::listen_for_later_starts(*state->guard, state->shell.get(), builder.single_instance);
  }

  if (!gtk_init_check(nullptr, nullptr)) return error("não foi possível abrir a tela");
  gtk_shell::use_classic_scrollbars();
  g_set_application_name(context.product_name.c_str());
  gtk_shell::set_window_icon(context.window_icon_png);
  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "dorv",
                                         gtk_shell::serve_own_page, const_cast<AppContext*>(&context),
                                         nullptr);
  return Application(state.release());
}

}  // namespace dorv::platform
