// Downloads saved where the person says, in the system's save dialog, as a
// desktop browser does. On the UI thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace dorv::platform {

// Whether a response is a file to save rather than a page to show. A file
// a page made itself (a data: or blob: address) is always saved: such an
// address is never shown in the window.
bool should_save(WebKitResponsePolicyDecision* decision);

// Every document of the view marks the links that save a file the page
// made itself (a `download` link to a data: or blob: address) as they are
// followed, however the click comes (a person's, the page's click() or a
// click it dispatches, on a link attached or not) and wherever the page set
// the address on the way; WebKit's navigation action does not say that a
// link downloads.
void mark_generated_file_links(WebKitWebView* view);

// Whether a navigation is one of those links, marked: what its address
// holds is saved through the save dialog instead of being refused.
bool is_generated_file_link(std::string_view address);

// From now on every download of the context asks where to save it, in a
// dialog titled `save_dialog_title` and owned by the view's window; a
// download given no place is cancelled. Once per context, as it is made.
void watch_downloads(WebKitWebContext* context, const std::string& save_dialog_title);

}  // namespace dorv::platform
