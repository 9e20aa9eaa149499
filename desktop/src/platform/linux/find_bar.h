// Finding text in the page, with a bar of the window's own above it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/shell.h"

namespace dorv::platform {

// A find bar for the view, hidden until Ctrl+F opens it, in the window's
// keys: a page that takes Ctrl+F (or F3) for itself keeps it. The text is
// looked for as it is typed, whatever its case, from the end of the page
// round to its start; Enter and F3 go to the next match, with Shift to the
// previous one, and the bar counts them. Escape, or its close button, closes
// it, clears the highlight and gives the keyboard back to the page. The
// caller packs the bar above the view; it lasts as long as the window.
GtkWidget* make_find_bar(GtkWindow* window, WebKitWebView* view, const ShellTexts::FindBar& texts);

}  // namespace dorv::platform
