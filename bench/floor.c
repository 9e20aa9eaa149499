/* The floor: a bare WebKitGTK window loading one address, nothing else;
   maximized, as the shell's window is, so that both paint as many pixels.
   It checks spelling as the shell does, in the languages of the locale
   (those of g_get_language_names without an encoding or a variant), and
   makes no spelling call where the locale names none: under a locale with
   a dictionary both pay for it alike. */
#include <string.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static void check_spelling(void) {
  const gchar *languages[64];
  int count = 0;
  for (const gchar *const *name = g_get_language_names(); *name != NULL && count < 63; ++name) {
    if (strcmp(*name, "C") == 0 || strcmp(*name, "POSIX") == 0 || strpbrk(*name, ".@") != NULL) continue;
    languages[count++] = *name;
  }
  if (count == 0) return;
  languages[count] = NULL;
  WebKitWebContext *context = webkit_web_context_get_default();
  webkit_web_context_set_spell_checking_languages(context, languages);
  const gchar *const *kept = webkit_web_context_get_spell_checking_languages(context);
  webkit_web_context_set_spell_checking_enabled(context, kept != NULL && *kept != NULL);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_window_maximize(GTK_WINDOW(window));
  check_spelling();
  GtkWidget *view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
