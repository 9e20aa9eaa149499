// Printing the page in the system's print dialog.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace dorv::platform {

// Ctrl+P, in the window's keys (a page that takes Ctrl+P for itself keeps
// it), and a page's own window.print() show the system's print dialog
// beside the window, one at a time, which prints the whole page (a frame's
// window.print() too) once the person accepts it; the page hears
// beforeprint and afterprint around the printing itself. The dialog holds
// up neither the window nor the program: both may close while it is open,
// and it goes with them. What was chosen in it is offered again the next
// time.
void print_with_keys(GtkWindow* window, WebKitWebView* view);

}  // namespace dorv::platform
