// The shell's own origin, dorv://localhost/, on the web engine: every request
// to it is answered with the page the program makes for that path.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/own_origin.h"

namespace dorv::platform {

// Once, before the first web view of `context`; on the UI thread.
void serve_own_origin(WebKitWebContext* context, OwnPageSource own_pages);

}  // namespace dorv::platform
