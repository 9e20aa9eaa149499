// Opening an address in the person's web browser.
#pragma once

#include <string>

namespace dorv::platform {

// Hands the address to the browser the desktop names for its scheme, or,
// where the desktop names none (a bare window manager), to xdg-open as its
// one argument, which asks BROWSER and then the browsers it knows. On the
// UI thread, which waits for neither; an address nothing can open is
// dropped unreported, and the page stays as it was.
void open_in_web_browser(const std::string& address);

}  // namespace dorv::platform
