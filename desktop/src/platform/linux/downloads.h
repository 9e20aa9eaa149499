// Downloads saved where the person says, in the system's save dialog, as a
// desktop browser does. On the UI thread only.
#pragma once

#include <webkit2/webkit2.h>

namespace dorv::platform {

// Whether a response is a file to save rather than a page to show.
bool should_save(WebKitResponsePolicyDecision* decision);

// From now on every download of the context asks where to save it, in a
// dialog owned by the view's window; a download given no place is cancelled.
void watch_downloads(WebKitWebContext* context);

}  // namespace dorv::platform
