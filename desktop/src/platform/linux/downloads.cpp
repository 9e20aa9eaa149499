#include "platform/linux/downloads.h"

#include <string>

#include "platform/linux/gobject.h"

namespace dorv::platform {
namespace {

// The fragment a marked link's address carries; a fragment changes nothing
// of what a data: or blob: address holds.
constexpr std::string_view generated_file_mark = "#dorv-arquivo-gerado";

bool is_generated(std::string_view address) {
  return g_ascii_strncasecmp(address.data(), "data:", 5) == 0 ||
         g_ascii_strncasecmp(address.data(), "blob:", 5) == 0;
}

// At document start, before any script of the page. A link is followed
// when the dispatch of its click is over, with the address it has then: the
// page may set it in any listener on the way, as exports do in the link's
// own click handler. So the mark goes on at the end of the dispatch, in
// listeners of ours that come after the page's own on every node of the
// click's path, and the navigation carries exactly the address the link is
// followed with; the page's listeners never see the mark, and the address
// the page set is back once the link has been followed. A link the page
// never attached has no path to the window: its click(), or the click the
// page dispatches to it (as the common save-as library does), is watched
// from the top of its own tree.
std::string marking_script() {
  return R"((() => {
  const mark = ')" +
         std::string(generated_file_mark) +
         R"(';
  const linkOn = (path) => path.find((node) => node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement);
  const carry = (link) => {
    if (!link || !link.hasAttribute('download') || !/^(data|blob):/i.test(link.href)) return () => {};
    const set = link.getAttribute('href');
    const carried = link.href + mark;
    link.setAttribute('href', carried);
    return () => { if (link.getAttribute('href') === carried) link.setAttribute('href', set); };
  };
  const followed = new WeakMap();
  const watch = (event) => {
    if (followed.has(event)) return;
    followed.set(event, null);
    const path = event.composedPath();
    const end = () => {
      if (followed.get(event)) return;
      const restore = carry(linkOn(path));
      followed.set(event, restore);
      setTimeout(restore);
    };
    // Propagation stopped on a node still runs that node's later listeners,
    // ours among them.
    const afterCapture = (seen) => {
      if (seen === event && seen.eventPhase === Event.CAPTURING_PHASE && seen.cancelBubble) end();
    };
    const afterBubble = (seen) => {
      if (seen !== event) return;
      const last = seen.currentTarget === path.at(-1) || (seen.eventPhase === Event.AT_TARGET && !seen.bubbles);
      if (last || seen.cancelBubble) end();
    };
    for (const node of path) {
      node.addEventListener('click', afterCapture, true);
      node.addEventListener('click', afterBubble);
    }
    setTimeout(() => {
      for (const node of path) {
        node.removeEventListener('click', afterCapture, true);
        node.removeEventListener('click', afterBubble);
      }
    });
  };
  addEventListener('click', watch, true);
  const watching = (target, dispatch) => {
    if (!(target instanceof Node)) return dispatch();
    const top = target.getRootNode({composed: true});
    let event = null;
    const first = (seen) => { event ??= seen; watch(seen); };
    top.addEventListener('click', first, true);
    try {
      return dispatch();
    } finally {
      top.removeEventListener('click', first, true);
      if (event) followed.get(event)?.();
    }
  };
  const click = HTMLElement.prototype.click;
  HTMLElement.prototype.click = function () { return watching(this, () => click.call(this)); };
  const dispatchEvent = EventTarget.prototype.dispatchEvent;
  EventTarget.prototype.dispatchEvent = function (event) {
    if (event?.type !== 'click') return dispatchEvent.call(this, event);
    return watching(this, () => dispatchEvent.call(this, event));
  };
})();)";
}

}  // namespace

void mark_generated_file_links(WebKitWebView* view) {
  const std::string script = marking_script();
  WebKitUserScript* marking =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), marking);
  webkit_user_script_unref(marking);
}

bool is_generated_file_link(std::string_view address) {
  return address.size() > 5 && is_generated(address) && address.ends_with(generated_file_mark);
}

// A file the server hands out (an attachment, or something the web view
// cannot show) is saved, never shown in place of the page.
bool should_save(WebKitResponsePolicyDecision* decision) {
  const char* address = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
  if (address != nullptr && std::string_view(address).size() > 5 && is_generated(address)) return true;
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
  SoupMessageHeaders* headers =
      webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(decision));
  const char* disposition =
      headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  return disposition != nullptr && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

namespace {

void on_save_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* download = static_cast<WebKitDownload*>(data);
  const GText uri(response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog))
                                                  : nullptr);
  if (uri) {
    webkit_download_set_destination(download, uri.get());
  } else {
    webkit_download_cancel(download);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Asks where to save, as a desktop browser does, without holding up the UI:
// the download waits for the answer. The dialog's title is the program's
// own words; its buttons are the toolkit's, in the system's language.
gboolean choose_destination(WebKitDownload* download, gchar* suggested_name, gpointer title_data) {
  const auto& title = *static_cast<const std::string*>(title_data);
  WebKitWebView* view = webkit_download_get_web_view(download);
  GtkWidget* top = view != nullptr ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), top != nullptr && gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr,
      GTK_FILE_CHOOSER_ACTION_SAVE, g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL,
      g_dgettext("gtk30", "_Save"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  if (suggested_name != nullptr) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), suggested_name);
  if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), downloads);
  }
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_save_response), g_object_ref(download),
      [](gpointer data, GClosure*) { g_object_unref(data); }, GConnectFlags{});
  gtk_widget_show_all(dialog);
  return TRUE;
}

// Each download holds its own copy of the title, for as long as it asks.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect_data(download, "decide-destination", G_CALLBACK(choose_destination),
                        new std::string(*static_cast<const std::string*>(data)),
                        delete_signal_data<std::string>, GConnectFlags{});
}

}  // namespace

void watch_downloads(WebKitWebContext* context, const std::string& save_dialog_title) {
  g_signal_connect_data(context, "download-started", G_CALLBACK(on_download_started),
                        new std::string(save_dialog_title), delete_signal_data<std::string>, GConnectFlags{});
}

}  // namespace dorv::platform
