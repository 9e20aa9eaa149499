// The person's zoom, kept for the whole run. The runtime keeps a zoom the
// person chooses (the zoom keys, Ctrl with the wheel) for the current page
// only, and sets its default zoom again on the next; the window sets the
// person's again. Which change is which: person_zoom.h. On the UI thread
// only.
#pragma once

// windows.h before every other system header.
#include "platform/windows/webview2.h"

#include <memory>

#include "platform/windows/person_zoom.h"

namespace dorv::platform {

// From now on the controller's page keeps the zoom `zoom` holds, which it
// takes at once (a web view built again after the person chose one).
HRESULT keep_person_zoom(ICoreWebView2* view, ICoreWebView2Controller* controller,
                         const std::shared_ptr<PersonZoom>& zoom);

}  // namespace dorv::platform
