// Finding text in the page, with a bar of the window's own above it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/shell.h"

namespace dorv::platform {

// A find bar for the view, which Ctrl+F opens, in the window's keys: a page
// that takes Ctrl+F (or F3) for itself keeps it. Made on the first Ctrl+F,
// at the top of `content` (the box that holds the view), it lasts as long
// as the window. The text is looked for as it is typed, whatever its case,
// from the end of the page round to its start; Enter and F3 go to the next
// match, with Shift to the previous one, and the bar counts them. Escape,
// or its close button, closes it, clears the highlight and gives the
// keyboard back to the page.
void find_with_keys(GtkWindow* window, GtkBox* content, WebKitWebView* view,
                    const ShellTexts::FindBar& texts);

}  // namespace dorv::platform
