#include "platform/linux/web_view.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/fatal.h"
#include "platform/linux/dialogs.h"
#include "platform/linux/downloads.h"
#include "platform/linux/find_bar.h"
#include "platform/linux/gobject.h"
#include "platform/linux/notifications.h"
#include "platform/linux/print.h"
#include "platform/linux/ui_thread.h"
#include "platform/linux/window_size.h"
#include "platform/linux/zoom.h"
#include "platform/page_dialogs.h"
#include "platform/page_isolation.h"
#include "platform/url.h"
#include "platform/web_view_base.h"
#include "platform/window_policy.h"

namespace dorv::platform {
namespace {

// ---- the navigation policy -------------------------------------------------------

std::string address_of(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri != nullptr ? uri : "";
}

std::string requested_address(WebKitPolicyDecision* decision) {
  return address_of(
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
}

// ---- page isolation --------------------------------------------------------------

void isolate_pages(WebKitWebView* view) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  WebKitUserScript* script =
      webkit_user_script_new(page_isolation_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

PageDialog page_dialog_of(WebKitScriptDialog* dialog) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      return PageDialog::alert;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      return PageDialog::confirm;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      return PageDialog::prompt;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      return PageDialog::leave_page;
  }
  return PageDialog::confirm;
}

// A dialog answered after its signal returned is held until then: WebKit
// holds the navigation (or the close) while it is, and goes on (or stays)
// once it is closed. A prompt given no text gives the page null.
class PageDialogAnswer {
 public:
  explicit PageDialogAnswer(WebKitScriptDialog* dialog) : dialog_(dialog) {}
  ~PageDialogAnswer() {
    if (held_) webkit_script_dialog_unref(dialog_);
  }
  PageDialogAnswer(const PageDialogAnswer&) = delete;
  PageDialogAnswer& operator=(const PageDialogAnswer&) = delete;

  void give(bool accept) {
    answered_ = true;
    const auto kind = webkit_script_dialog_get_dialog_type(dialog_);
    if (kind == WEBKIT_SCRIPT_DIALOG_CONFIRM || kind == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
      webkit_script_dialog_confirm_set_confirmed(dialog_, accept ? TRUE : FALSE);
    }
    if (held_) webkit_script_dialog_close(dialog_);
  }
  // Once the signal's handler returns without an answer.
  void hold_if_unanswered() {
    if (answered_ || held_) return;
    webkit_script_dialog_ref(dialog_);
    held_ = true;
  }

 private:
  WebKitScriptDialog* dialog_;
  bool answered_ = false;
  bool held_ = false;
};

// ---- the page's check before the window closes ------------------------------

// WebKit's own check (webkit_web_view_try_close) gives a busy page 50 ms and
// then closes it as if it had agreed. Leaving the page runs the same
// handler with no such limit: the engine runs it once the policy lets a
// navigation go and before the navigation starts. So the check is a
// navigation to an address of the page's own server, stopped as it starts.
// Below the page's own server, so that the engine keeps the page's process
// for it; the address serves nothing, and a request for it, should one leave
// before the stop, is answered as any unknown address is.
constexpr std::string_view close_check_path = "__verificar-saida";

// ---- the web view ------------------------------------------------------------------

constexpr const char* web_view_key = "dorv-web-view";

// The view's own edition of the web view, freed with the view: its signal
// handlers, which it is the data of, are gone before it is.
class GtkWebView final : public WebViewBase {
 public:
  GtkWebView(WebKitWebView* view, GtkWindow* window, const WindowSettings& settings, std::string title,
             std::string question)
      : WebViewBase(settings.url, std::move(question)),
        view_(view),
        window_(window),
        settings_(settings),
        title_(std::move(title)) {}

  static GtkWebView* of(WebKitWebView* view) {
    return static_cast<GtkWebView*>(g_object_get_data(G_OBJECT(view), web_view_key));
  }

  void connect() {
    g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(refuse_new_view), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(reload_after_crash), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(show_load_failure), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(follow_load), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(handle_page_dialog), this);
  }

  void load(const std::string& address) { webkit_web_view_load_uri(view_, address.c_str()); }

 private:
  // ---- the hooks of the web view base ----

  void run_script_impl(const std::string& script) override {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  bool navigate_impl(const std::string& address) override {
    load(address);
    return true;
  }

  bool is_loading_impl() const override { return webkit_web_view_is_loading(view_) != FALSE; }

  std::optional<std::string> close_check_address_impl() const override {
    const char* current = webkit_web_view_get_uri(view_);
    const auto root = current != nullptr ? server_root(current) : std::nullopt;
    if (!root) return std::nullopt;
    return *root + std::string(close_check_path);
  }

  // Kept open until the person answers; the view, and so this, stays until then.
  void ask_to_leave_impl(const std::string& question, std::function<void(MessageAnswer)> answered) override {
    show_message_then(
        title_, question, leave_page_icon, MessageButtons::yes_no,
        [keep = std::shared_ptr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(view_)), GObjectRelease{}),
         answered = std::move(answered)](MessageAnswer answer) { answered(answer); });
  }

  void show_impl() override {
    gtk_widget_show_all(GTK_WIDGET(window_));
    present(window_, "");
  }

  void focus_impl() override { gtk_widget_grab_focus(GTK_WIDGET(view_)); }

  // ---- the engine's signals ----

  // The policy governs where the window's page goes. WebKitGTK asks this
  // same question for loads inside frames and gives no public way to tell
  // the two apart, so frames answer to it too; the server's own pages embed
  // only their own addresses (their content policy allows nothing else),
  // which it lets through.
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer data) {
    auto& self = *static_cast<GtkWebView*>(data);
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        if (self.is_close_check(requested_address(decision))) return FALSE;  // the page's handler runs next
        if (is_generated_file_link(requested_address(decision))) {
          webkit_policy_decision_download(decision);
          return TRUE;
        }
        if (may_load(self.settings_, requested_address(decision))) return FALSE;  // WebKit goes ahead
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        hand_over_new_window(self.settings_, requested_address(decision));
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        if (!should_save(WEBKIT_RESPONSE_POLICY_DECISION(decision))) break;
        webkit_policy_decision_download(decision);
        return TRUE;
    }
    return FALSE;
  }

  // A script's window.open reaches the shell here rather than as a
  // new-window policy decision; it gets no window either, and its address
  // goes where the policy says.
  static GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    hand_over_new_window(static_cast<GtkWebView*>(data)->settings_, address_of(action));
    return nullptr;
  }

  static void reload_after_crash(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) static_cast<GtkWebView*>(data)->page_process_lost();
  }

  // A load the engine stopped (a new one took its place, the close check's
  // stop, a file saved rather than shown) leaves the page as it was. Any
  // other failure is shown in the page's place, as the engine would, but
  // with the failed address as the page's base: the engine's own error page
  // has none, so the renewal script run there would lead nowhere. Shown so,
  // the failure is a page of the server to the base, and the load that
  // shows it ends the failed one.
  static gboolean show_load_failure(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* failure,
                                    gpointer data) {
    if (g_error_matches(failure, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(failure, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(failure, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD)) {
      static_cast<GtkWebView*>(data)->ending_ = LoadEnd::cancelled;
      return FALSE;
    }
    const GText text(g_markup_escape_text(failure->message, -1));
    const std::string page = std::string("<html><body>") + text.get() + "</body></html>";
    webkit_web_view_load_alternate_html(view, page.c_str(), failing_uri, failing_uri);
    return TRUE;
  }

  // The close check's navigation starting means the page let go: it goes
  // no further. A failed load finishes too, while its failure page loads:
  // the held scripts wait for whatever the view finally shows.
  static void follow_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto& self = *static_cast<GtkWebView*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
      const char* uri = webkit_web_view_get_uri(view);
      if (uri != nullptr && self.close_check_starts(uri)) webkit_web_view_stop_loading(view);
      return;
    }
    if (event == WEBKIT_LOAD_FINISHED) self.load_ended(std::exchange(self.ending_, LoadEnd::shown));
  }

  static gboolean handle_page_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto answer = std::make_shared<PageDialogAnswer>(dialog);
    static_cast<GtkWebView*>(data)->page_dialog_opened(page_dialog_of(dialog),
                                                       [answer](bool accept) { answer->give(accept); });
    answer->hold_if_unanswered();
    return TRUE;
  }

  WebKitWebView* view_;  // owns this
  GtkWindow* window_;  // owns the view
  const WindowSettings settings_;  // the navigation policy
  const std::string title_;  // of the questions asked for the page
  LoadEnd ending_ = LoadEnd::shown;  // how the load under way ends, as far as told
};

GtkWebView& web_view_of(WebKitWebView* view) {
  GtkWebView* found = GtkWebView::of(view);
  if (found == nullptr) broken_assumption("a web view without its window");
  return *found;
}

}  // namespace

void run_or_hold(WebKitWebView* view, std::string script) { web_view_of(view).run_script(std::move(script)); }

void renew_and_reload(WebKitWebView* view, std::string entry_address) {
  web_view_of(view).renew_and_reload(std::move(entry_address));
}

void check_page_before_close(WebKitWebView* view, std::shared_ptr<LeaveCheck> check) {
  web_view_of(view).check_page_before_close(std::move(check));
}

Result<ViewWindow> open_view_window(const WindowSettings& settings, const std::string& product_name,
                                    const std::string& leave_page_question,
                                    const ShellTexts::FindBar& find_texts, GObjectOwner<WebKitWebView> made) {
  GtkWidget* view = GTK_WIDGET(made.get());
  if (view == nullptr) return error("não foi possível criar a área da página");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
  size_window(GTK_WINDOW(window), settings);
  // Room for the find bar above the page; the window now owns both.
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(content), view, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), content);

  auto* web_view =
      new GtkWebView(WEBKIT_WEB_VIEW(view), GTK_WINDOW(window), settings, product_name, leave_page_question);
  g_object_set_data_full(G_OBJECT(view), web_view_key, web_view,
                         [](gpointer data) { delete static_cast<GtkWebView*>(data); });
  web_view->connect();
  isolate_pages(WEBKIT_WEB_VIEW(view));
  mark_generated_file_links(WEBKIT_WEB_VIEW(view));
  zoom_with_keys(WEBKIT_WEB_VIEW(view));
  find_with_keys(GTK_WINDOW(window), GTK_BOX(content), WEBKIT_WEB_VIEW(view), find_texts);
  print_with_keys(GTK_WINDOW(window), WEBKIT_WEB_VIEW(view));
  let_pages_notify(GTK_WINDOW(window), WEBKIT_WEB_VIEW(view), settings);
  return ViewWindow{GTK_WINDOW(window), WEBKIT_WEB_VIEW(view)};
}

void load_and_show(const ViewWindow& parts, const WindowSettings& settings) {
  GtkWebView& web_view = web_view_of(parts.view);
  web_view.load(settings.url);
  web_view.show();
}

}  // namespace dorv::platform
