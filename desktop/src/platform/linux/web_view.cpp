#include "platform/linux/web_view.h"

#include <memory>
#include <utility>
#include <vector>

#include "platform/linux/dialogs.h"
#include "platform/linux/downloads.h"
#include "platform/linux/gobject.h"
#include "platform/linux/ui_thread.h"
#include "platform/linux/window_size.h"
#include "platform/linux/zoom.h"
#include "platform/page_dialogs.h"
#include "platform/page_isolation.h"
#include "platform/url.h"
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

// A script's window.open reaches the shell here rather than as a new-window
// policy decision; it gets no window either, and its address goes where the
// policy says.
GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  hand_over_new_window(*static_cast<const WindowSettings*>(data), address_of(action));
  return nullptr;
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

// ---- the page's check before the window closes ------------------------------

// WebKit's own check (webkit_web_view_try_close) gives a busy page 50 ms and
// then closes it as if it had agreed. Leaving the page runs the same
// handler with no such limit: the engine runs it once the policy lets a
// navigation go and before the navigation starts. So the check is a
// navigation to an address of the page's own server that is stopped as it
// starts, which means the page may go; the page stays in view meanwhile.
// Below the page's own server, so that the engine keeps the page's process
// for it; the address serves nothing, and a request for it, should one leave
// before the stop, is answered as any unknown address is.
constexpr std::string_view close_check_path = "__verificar-saida";

struct CloseCheck {
  std::shared_ptr<LeaveCheck> check;
  std::string address;  // the check's navigation; empty when none is under way
};

constexpr const char* close_check_key = "dorv-close-check";

CloseCheck& close_check(WebKitWebView* view) { return object_data<CloseCheck>(view, close_check_key); }

void end_close_check(WebKitWebView* view, bool leave) {
  if (auto check = std::exchange(close_check(view).check, nullptr)) check->settle(leave);
}

bool is_close_check(WebKitWebView* view, std::string_view address) {
  const auto& pending = close_check(view).address;
  return !pending.empty() && address == pending;
}

// The check's navigation starting means the page let go: it goes no further.
void stop_close_check(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_STARTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr || !is_close_check(view, uri)) return;
  close_check(view).address.clear();
  webkit_web_view_stop_loading(view);
  end_close_check(view, true);
}

// ---- page dialogs ----------------------------------------------------------------

// The person answers in their own time: WebKit holds the navigation (or the
// close) while the dialog is kept, and goes on (or stays) once it is closed.
// A close check asking the person learns the outcome from their answer.
void ask_to_leave(WebKitWebView* view, WebKitScriptDialog* dialog, const std::string& title) {
  auto check = close_check(view).check;
  // A close check the shell has answered itself drops the page's question
  // unseen, and the page stays.
  if (check && !check->person_asked()) return webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
  webkit_script_dialog_ref(dialog);
  show_message_then(
      title, std::string(leave_page_question), leave_page_icon, MessageButtons::yes_no,
      [view = std::shared_ptr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(view)), GObjectRelease{}), dialog,
       check](MessageAnswer answer) {
        webkit_script_dialog_confirm_set_confirmed(dialog, leaves_page(answer) ? TRUE : FALSE);
        webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
        if (check && check == close_check(view.get()).check) end_close_check(view.get(), leaves_page(answer));
      });
}

// Every page dialog ends here, whether the replacements above were
// bypassed or not: no dialog of the web view's own is ever shown. A prompt
// closed without a text gives the page null.
gboolean handle_page_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
  switch (handling_of(page_dialog_of(dialog))) {
    case PageDialogHandling::return_at_once:
      break;
    case PageDialogHandling::decline:
      if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      }
      break;
    case PageDialogHandling::ask_the_person:
      ask_to_leave(view, dialog, *static_cast<const std::string*>(data));
      break;
  }
  return TRUE;
}

// ---- navigation -----------------------------------------------------------------

// The policy governs where the window's page goes. WebKitGTK asks this same
// question for loads inside frames and gives no public way to tell the two
// apart, so frames answer to it too; the server's own pages embed only
// their own addresses (their content policy allows nothing else), which it
// lets through.
gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) {
  const auto& policy = *static_cast<const WindowSettings*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      if (is_close_check(view, requested_address(decision))) return FALSE;  // the page's handler runs next
      if (is_generated_file_link(requested_address(decision))) {
        webkit_policy_decision_download(decision);
        return TRUE;
      }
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
      g_error_matches(failure, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(failure, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD)) {
    return FALSE;
  }
  const GText text(g_markup_escape_text(failure->message, -1));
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

HeldScripts& held_scripts(WebKitWebView* view) { return object_data<HeldScripts>(view, held_scripts_key); }

void evaluate(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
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
  if (const auto root = server_root(current)) webkit_web_view_load_uri(view, root->c_str());
}

}  // namespace

void run_or_hold(WebKitWebView* view, std::string script) {
  if (webkit_web_view_is_loading(view)) {
    held_scripts(view).scripts.push_back(std::move(script));
    return;
  }
  evaluate(view, script);
}

void check_page_before_close(WebKitWebView* view, std::shared_ptr<LeaveCheck> check) {
  end_close_check(view, true);  // superseded
  const char* current = webkit_web_view_get_uri(view);
  const auto root = current != nullptr ? server_root(current) : std::nullopt;
  if (!root) return check->settle(true);  // no page of a server to ask
  close_check(view) = CloseCheck{std::move(check), *root + std::string(close_check_path)};
  webkit_web_view_load_uri(view, close_check(view).address.c_str());
}

Result<ViewWindow> open_view_window(const WindowSettings& settings, const std::string& product_name,
                                    GObjectOwner<WebKitWebView> made) {
  GtkWidget* view = GTK_WIDGET(made.get());
  if (view == nullptr) return error("não foi possível criar a área da página");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
  size_window(GTK_WINDOW(window), settings);
  gtk_container_add(GTK_CONTAINER(window), view);  // the window now owns the view

  // One policy for both questions, owned by the view: its handlers are gone
  // before its data is freed.
  auto* policy = new WindowSettings(settings);
  g_object_set_data_full(G_OBJECT(view), "dorv-navigation-policy", policy,
                         [](gpointer data) { delete static_cast<WindowSettings*>(data); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), policy);
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_view), policy);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(reload_after_crash), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(show_load_failure), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(run_held_scripts), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(stop_close_check), nullptr);
  g_signal_connect_data(view, "script-dialog", G_CALLBACK(handle_page_dialog), new std::string(product_name),
                        delete_signal_data<std::string>, GConnectFlags{});
  isolate_pages(WEBKIT_WEB_VIEW(view));
  mark_generated_file_links(WEBKIT_WEB_VIEW(view));
  zoom_with_keys(WEBKIT_WEB_VIEW(view));
  watch_downloads(webkit_web_view_get_context(WEBKIT_WEB_VIEW(view)));
  return ViewWindow{GTK_WINDOW(window), WEBKIT_WEB_VIEW(view)};
}

void load_and_show(const ViewWindow& parts, const WindowSettings& settings) {
  webkit_web_view_load_uri(parts.view, settings.url.c_str());
  gtk_widget_show_all(GTK_WIDGET(parts.window));
  present(parts.window, "");
}

}  // namespace dorv::platform
