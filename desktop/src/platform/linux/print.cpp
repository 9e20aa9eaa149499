#include "platform/linux/print.h"

#include <gtk/gtkunixprint.h>

#include <cstdio>

#include "platform/linux/gobject.h"
#include "platform/linux/shortcut.h"

namespace dorv::platform {
namespace {

// The engine's own dialog (webkit_print_operation_run_dialog, and what a
// page's window.print() gets by default) runs a loop of its own until it is
// answered, modal, holding the page's script meanwhile: the window could
// not close and the program could not end before it was. This one is the
// same system dialog, shown beside the window and answered in the window's
// loop.
struct Printing {
  GtkWidget* dialog = nullptr;  // the one open, destroyed with the window
  GObjectOwner<GtkPrintSettings> settings;  // the person's last choices
  GObjectOwner<GtkPageSetup> page_setup;
};

constexpr const char* printing_key = "dorv-printing";

Printing& printing_of(GtkWindow* window) { return object_data<Printing>(window, printing_key); }

struct Asked {
  Printing* printing;  // the window's, which outlives its dialogs
  GObjectOwner<WebKitPrintOperation> operation;
};

// The operation holds itself until it has printed: the reference it is
// given here goes once it finishes.
void print_now(WebKitPrintOperation* operation) {
  g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* failure, gpointer) {
                     std::fprintf(stderr, "a impressão falhou: %s\n", failure->message);
                   }),
                   nullptr);
  g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* done, gpointer) {
                     const GObjectOwner<WebKitPrintOperation> last(done);
                   }),
                   nullptr);
  webkit_print_operation_print(WEBKIT_PRINT_OPERATION(g_object_ref(operation)));
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  const auto& asked = *static_cast<const Asked*>(data);
  if (response == GTK_RESPONSE_OK) {
    Printing& printing = *asked.printing;
    printing.settings.reset(gtk_print_unix_dialog_get_settings(GTK_PRINT_UNIX_DIALOG(dialog)));
    printing.page_setup.reset(
        GTK_PAGE_SETUP(g_object_ref(gtk_print_unix_dialog_get_page_setup(GTK_PRINT_UNIX_DIALOG(dialog)))));
    webkit_print_operation_set_print_settings(asked.operation.get(), printing.settings.get());
    webkit_print_operation_set_page_setup(asked.operation.get(), printing.page_setup.get());
    print_now(asked.operation.get());
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));  // and with it `asked`
}

void on_dialog_gone(GtkWidget*, gpointer printing) { static_cast<Printing*>(printing)->dialog = nullptr; }

// What the engine's dialog offers: the engine itself lays the pages out
// for these.
constexpr auto laid_out_by_the_engine = static_cast<GtkPrintCapabilities>(
    GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT | GTK_PRINT_CAPABILITY_PAGE_SET |
    GTK_PRINT_CAPABILITY_REVERSE | GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
    GTK_PRINT_CAPABILITY_SCALE);

// A second request while the dialog is open brings that one up.
void ask_to_print(GtkWindow* window, WebKitPrintOperation* operation) {
  Printing& printing = printing_of(window);
  if (printing.dialog != nullptr) {
    gtk_window_present(GTK_WINDOW(printing.dialog));
    return;
  }
  GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, window);
  auto* unix_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
  gtk_print_unix_dialog_set_manual_capabilities(unix_dialog, laid_out_by_the_engine);
  // GTK's file printer needs settings of some kind to start from.
  const GObjectOwner<GtkPrintSettings> fresh(printing.settings ? nullptr : gtk_print_settings_new());
  gtk_print_unix_dialog_set_settings(unix_dialog, printing.settings ? printing.settings.get() : fresh.get());
  if (printing.page_setup) gtk_print_unix_dialog_set_page_setup(unix_dialog, printing.page_setup.get());
  gtk_print_unix_dialog_set_embed_page_setup(unix_dialog, TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);

  printing.dialog = dialog;
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_dialog_gone), &printing);
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response),
                        new Asked{&printing, GObjectOwner<WebKitPrintOperation>(
                                                 WEBKIT_PRINT_OPERATION(g_object_ref(operation)))},
                        delete_signal_data<Asked>, GConnectFlags{});
  gtk_window_present(GTK_WINDOW(dialog));
}

// The page asks: its script goes on at once, the dialog answered later.
// The engine's operation for it expects to print while the page's script
// waits for it, and then never tells the page that printing ended (its
// afterprint handler would not run): the page is printed as Ctrl+P prints
// it, the whole page, with beforeprint and afterprint around the printing.
gboolean on_page_print(WebKitWebView* view, WebKitPrintOperation*, gpointer window) {
  const GObjectOwner<WebKitPrintOperation> operation(webkit_print_operation_new(view));
  ask_to_print(GTK_WINDOW(window), operation.get());
  return TRUE;
}

// Seen only once the focused widget, the page among them, left the key
// alone: the window's own handler hands each key to the focused widget
// first, and the view hands a key the page did not take back to GTK.
gboolean on_window_key(GtkWidget* window, GdkEventKey* event, gpointer view) {
  if (!control_with(event, GDK_KEY_p)) return FALSE;
  const GObjectOwner<WebKitPrintOperation> operation(webkit_print_operation_new(WEBKIT_WEB_VIEW(view)));
  ask_to_print(GTK_WINDOW(window), operation.get());
  return TRUE;
}

}  // namespace

void print_with_keys(GtkWindow* window, WebKitWebView* view) {
  g_signal_connect_object(view, "print", G_CALLBACK(on_page_print), window, GConnectFlags{});
  g_signal_connect_object(window, "key-press-event", G_CALLBACK(on_window_key), view, G_CONNECT_AFTER);
}

}  // namespace dorv::platform
