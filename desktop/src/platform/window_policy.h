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

}  // namespace dorv::platform
