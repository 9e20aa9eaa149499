#include "platform/linux/find_bar.h"

#include <initializer_list>
#include <optional>
#include <string>

#include "platform/linux/gobject.h"
#include "platform/linux/shortcut.h"

namespace dorv::platform {
namespace {

// Every match is highlighted and counted up to this many; more are told as
// this many and more.
constexpr guint most_matches = 1000;

constexpr auto find_options =
    static_cast<guint32>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);

struct FindBar {
  GObjectOwner<WebKitWebView> view;  // kept while the bar lasts: its handlers reach it
  ShellTexts::FindBar texts;
  GtkSearchBar* bar = nullptr;  // owns the rest
  GtkEntry* entry = nullptr;
  GtkLabel* count = nullptr;

  WebKitFindController* finder() const { return webkit_web_view_get_find_controller(view.get()); }
};

constexpr const char* find_bar_key = "dorv-find-bar";

// Every handler is given the bar, and connected so that it goes with it.
FindBar& find_bar_of(gpointer bar) { return object_data<FindBar>(bar, find_bar_key); }

std::string count_text(const ShellTexts::FindBar& texts, guint matches) {
  if (matches == 0) return texts.no_match;
  if (matches == 1) return texts.one_match;
  const std::string number =
      matches > most_matches ? std::to_string(most_matches) + "+" : std::to_string(matches);
  std::string text = texts.many_matches;
  if (const auto at = text.find("{n}"); at != std::string::npos) text.replace(at, 3, number);
  return text;
}

void show_count(FindBar& find, const std::string& text) { gtk_label_set_text(find.count, text.c_str()); }

// Looks for the text from the page's start; an empty one clears the page.
void look_for(FindBar& find) {
  const char* text = gtk_entry_get_text(find.entry);
  if (*text == '\0') {
    webkit_find_controller_search_finish(find.finder());
    show_count(find, "");
    return;
  }
  webkit_find_controller_search(find.finder(), text, find_options, most_matches);
  webkit_find_controller_count_matches(find.finder(), text, find_options, most_matches);
}

enum class Step { next, previous };

// The key alone goes to the next match, with Shift to the previous one;
// with anything else held it is not the bar's.
std::optional<Step> step_of(const GdkEventKey* event) {
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (mods == 0) return Step::next;
  if (mods == GDK_SHIFT_MASK) return Step::previous;
  return std::nullopt;
}

// A text typed since the last search, the search held back while it was
// typed, is looked for first.
void step(FindBar& find, Step direction) {
  const char* text = gtk_entry_get_text(find.entry);
  if (*text == '\0') return;
  const char* searched = webkit_find_controller_get_search_text(find.finder());
  if (searched == nullptr || std::string(searched) != text) return look_for(find);
  if (direction == Step::next) {
    webkit_find_controller_search_next(find.finder());
  } else {
    webkit_find_controller_search_previous(find.finder());
  }
}

bool is_open(const FindBar& find) { return gtk_search_bar_get_search_mode(find.bar) != FALSE; }

// The text of the last search comes back, chosen, so that typing replaces it.
void open(FindBar& find) {
  if (!is_open(find)) {
    gtk_search_bar_set_search_mode(find.bar, TRUE);
    look_for(find);
  }
  gtk_widget_grab_focus(GTK_WIDGET(find.entry));
  gtk_editable_select_region(GTK_EDITABLE(find.entry), 0, -1);
}

void close(FindBar& find) { gtk_search_bar_set_search_mode(find.bar, FALSE); }

// ---- the signals ----

// Before the entry's own handling, which would take Enter as a plain
// activation whatever Shift says.
gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer bar) {
  FindBar& find = find_bar_of(bar);
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: {
      const auto direction = step_of(event);
      if (!direction) return FALSE;
      step(find, *direction);
      return TRUE;
    }
    case GDK_KEY_Escape:
      if (mods != 0) return FALSE;
      close(find);
      return TRUE;
    default:
      return FALSE;
  }
}

// The entry tells of a change a moment after it, when the bar may have
// closed meanwhile.
void on_search_changed(GtkSearchEntry*, gpointer bar) {
  FindBar& find = find_bar_of(bar);
  if (is_open(find)) look_for(find);
}

// From the buttons, and the entry's own Ctrl+G and Shift+Ctrl+G.
void on_previous(GtkWidget*, gpointer bar) { step(find_bar_of(bar), Step::previous); }
void on_next(GtkWidget*, gpointer bar) { step(find_bar_of(bar), Step::next); }
void on_close(GtkWidget*, gpointer bar) { close(find_bar_of(bar)); }

// However the bar closes, the page is left as it was, with the keyboard.
void on_mode_changed(GObject*, GParamSpec*, gpointer bar) {
  FindBar& find = find_bar_of(bar);
  if (is_open(find)) return;
  webkit_find_controller_search_finish(find.finder());
  show_count(find, "");
  gtk_widget_grab_focus(GTK_WIDGET(find.view.get()));
}

void on_counted(WebKitFindController*, guint matches, gpointer bar) {
  FindBar& find = find_bar_of(bar);
  if (is_open(find) && *gtk_entry_get_text(find.entry) != '\0')
    show_count(find, count_text(find.texts, matches));
}

GtkWidget* icon_button(const char* icon, const std::string& tooltip, GCallback clicked, gpointer bar) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tooltip.c_str());
  gtk_widget_set_can_focus(button, FALSE);  // the keyboard stays in the field
  g_signal_connect(button, "clicked", clicked, bar);
  return button;
}

GtkWidget* make_find_bar(WebKitWebView* view, const ShellTexts::FindBar& texts) {
  GtkWidget* bar = gtk_search_bar_new();
  FindBar& find = find_bar_of(bar);
  find.view.reset(WEBKIT_WEB_VIEW(g_object_ref(view)));
  find.texts = texts;
  find.bar = GTK_SEARCH_BAR(bar);

  GtkWidget* entry = gtk_search_entry_new();
  find.entry = GTK_ENTRY(entry);
  gtk_entry_set_placeholder_text(find.entry, texts.hint.c_str());
  gtk_entry_set_width_chars(find.entry, 30);
  GtkWidget* count = gtk_label_new("");
  find.count = GTK_LABEL(count);
  gtk_label_set_width_chars(find.count, 16);
  gtk_label_set_xalign(find.count, 0);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  for (GtkWidget* part : {entry, icon_button("go-up-symbolic", texts.previous, G_CALLBACK(on_previous), bar),
                          icon_button("go-down-symbolic", texts.next, G_CALLBACK(on_next), bar), count,
                          icon_button("window-close-symbolic", texts.close, G_CALLBACK(on_close), bar)}) {
    gtk_box_pack_start(GTK_BOX(row), part, FALSE, FALSE, 0);
  }
  gtk_container_add(GTK_CONTAINER(bar), row);

  g_signal_connect(entry, "key-press-event", G_CALLBACK(on_entry_key), bar);
  g_signal_connect(entry, "search-changed", G_CALLBACK(on_search_changed), bar);
  g_signal_connect(entry, "next-match", G_CALLBACK(on_next), bar);
  g_signal_connect(entry, "previous-match", G_CALLBACK(on_previous), bar);
  g_signal_connect(bar, "notify::search-mode-enabled", G_CALLBACK(on_mode_changed), bar);
  g_signal_connect_object(find.finder(), "counted-matches", G_CALLBACK(on_counted), bar, GConnectFlags{});
  return bar;
}

// What the window needs to make its bar when the person first asks for it:
// made with the window, a bar costs the shell what its icons and their
// loaders weigh, all day, whether anyone finds anything or not.
struct FindKeys {
  GtkBox* content = nullptr;  // the window's, the bar goes on top of it
  WebKitWebView* view = nullptr;  // in `content`
  ShellTexts::FindBar texts;
  GtkWidget* bar = nullptr;  // once made, in `content`
};

constexpr const char* find_keys_key = "dorv-find-keys";

FindBar& made_bar(FindKeys& keys) {
  if (keys.bar == nullptr) {
    keys.bar = make_find_bar(keys.view, keys.texts);
    gtk_box_pack_start(keys.content, keys.bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(keys.content, keys.bar, 0);
    gtk_widget_show_all(keys.bar);
  }
  return find_bar_of(keys.bar);
}

// Seen only once the focused widget left the key alone: the page, when it
// has the focus, first (shortcut.h).
gboolean on_window_key(GtkWidget* window, GdkEventKey* event, gpointer) {
  FindKeys& keys = object_data<FindKeys>(window, find_keys_key);
  if (control_with(event, GDK_KEY_f)) {
    open(made_bar(keys));
    return TRUE;
  }
  if (event->keyval != GDK_KEY_F3 || keys.bar == nullptr || !is_open(find_bar_of(keys.bar))) return FALSE;
  const auto direction = step_of(event);
  if (!direction) return FALSE;
  step(find_bar_of(keys.bar), *direction);
  return TRUE;
}

}  // namespace

void find_with_keys(GtkWindow* window, GtkBox* content, WebKitWebView* view,
                    const ShellTexts::FindBar& texts) {
  FindKeys& keys = object_data<FindKeys>(window, find_keys_key);
  keys.content = content;
  keys.view = view;
  keys.texts = texts;
  g_signal_connect_after(window, "key-press-event", G_CALLBACK(on_window_key), nullptr);
}

}  // namespace dorv::platform
