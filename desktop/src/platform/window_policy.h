// The window's navigation policy as both editions' web views ask it: the
// address as the engine hands it over, parsed, then judged.
#pragma once

#include <string_view>

#include "platform/shell.h"

namespace dorv::platform {

// True when the window may load `address`. An address the parser refuses
// cannot be judged, so it is not loaded; without a policy everything is.
bool may_load(const WindowSettings& settings, std::string_view address);

// A page asked for a window at `address`: none is ever made, and the policy
// says where the address goes. One the parser refuses goes nowhere.
void hand_over_new_window(const WindowSettings& settings, std::string_view address);

// True when the page at `address` may show desktop notifications. An
// address the parser refuses (an opaque origin's "null" among them) may not.
bool may_notify(const WindowSettings& settings, std::string_view address);

// The web permissions a page may ask the engine for, as far as the window
// tells them apart.
enum class PagePermission { notifications, multiple_downloads, other };

// What the window answers a page: granted, denied, or left to the engine's
// own way (the one it has for a page no one answers for).
enum class PermissionAnswer { grant, deny, engine_default };

// Notifications: granted to the pages that may notify, denied to every
// other. Several downloads in quick succession (an export of several
// files): granted to those same pages, the server's own, and otherwise left
// to the engine. Anything else is left to the engine. `origin` is the
// asking page's, as the engine hands it over.
PermissionAnswer answer_permission(const WindowSettings& settings, PagePermission asked,
                                   std::string_view origin);

}  // namespace dorv::platform
