// The main window's web view on WebKitGTK: the window around it, the
// navigation policy wired in, and the engine's signals told to the web view
// base (web_view_base.h), which holds scripts while a page loads, answers
// page dialogs, runs the page's check before close and reloads the page
// when its process dies.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "common/result.h"
#include "platform/linux/gobject.h"
#include "platform/page_dialogs.h"
#include "platform/shell.h"

namespace dorv::platform {

struct ViewWindow {
  GtkWindow* window;  // owned by GTK's list of windows until it is destroyed
  WebKitWebView* view;  // owned by the window
};

// A window with its web view as `settings` describe it, not yet shown; on the
// UI thread, around `view` (the engine's early one, or a new one of the
// shell's context), below a find bar worded with `find_texts`. The person is
// asked `leave_page_question` before a page is left, in a box titled
// `product_name` like every box of the shell. Error text: what could not be
// made.
Result<ViewWindow> open_view_window(const WindowSettings& settings, const std::string& product_name,
                                    const std::string& leave_page_question,
                                    const ShellTexts::FindBar& find_texts, GObjectOwner<WebKitWebView> view);

// Loads the settings' address and brings the window to the front.
void load_and_show(const ViewWindow& parts, const WindowSettings& settings);

// Runs the script in the page; one sent while a page loads waits for it.
void run_or_hold(WebKitWebView* view, std::string script);

// After the server came back: the page's session renewed and the root
// loaded, as the web view base decides (web_view_base.h).
void renew_and_reload(WebKitWebView* view, std::string entry_address);

// Runs the page's own leave-page check and settles `check` with what the
// page, or the person it asks, decides.
void check_page_before_close(WebKitWebView* view, std::shared_ptr<LeaveCheck> check);

}  // namespace dorv::platform
