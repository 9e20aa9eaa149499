// What the main window's web view is told before its first page, and the
// runtime's reports read in the web view base's terms (web_view_base.h).
// UI thread only.
#pragma once

// windows.h before every other system header.
#include "platform/windows/webview2.h"

#include <functional>
#include <memory>

#include "platform/page_dialogs.h"
#include "platform/web_view_base.h"
#include "platform/windows/person_zoom.h"

namespace dorv::platform {

// A web view that behaves like the Linux edition's, not like a browser; its
// page keeps the person's zoom, `zoom`, for as long as it lives.
HRESULT choose_settings(ICoreWebView2* view, ICoreWebView2Controller* controller,
                        const std::shared_ptr<PersonZoom>& zoom);

// How a navigation ended: IsSuccess is FALSE for a cancelled one too (by the
// policy, by the page's check, by the next navigation), which leaves the page
// as it was, so only the error status tells the runtime's error page from it.
LoadEnd load_end_of(ICoreWebView2NavigationCompletedEventArgs* args);

PageDialog page_dialog_of(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind);

// A page's dialog handed to the web view base: `opened` hears which one, and
// settles it, accepted or not. With the runtime's own dialogs off, one not
// accepted is declined: confirm gives false, prompt null, and the page
// stays. The one asked of the person defers the event until the answer.
void hand_over_script_dialog(ICoreWebView2ScriptDialogOpeningEventArgs* args,
                             const std::function<void(PageDialog, std::function<void(bool accept)>)>& opened);

}  // namespace dorv::platform
