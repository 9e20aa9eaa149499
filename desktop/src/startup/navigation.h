// The main window only ever shows pages of its own local server; web links go
// to the user's browser; no second window is ever created.
#pragma once

#include <cstdint>

#include "platform/shell.h"
#include "platform/url.h"

namespace dorv {

enum class NavigationVerdict { stay, open_outside, refuse };

NavigationVerdict classify_navigation(const platform::Url& address, std::uint16_t server_port);

// True to let the window load the address: the server's own pages, and the
// empty documents a page makes for itself.
bool on_navigation(platform::AppHandle app, const platform::Url& address, std::uint16_t server_port);

// A page asked for a new window: none is created; a web address goes to the
// browser on the way.
void on_new_window(platform::AppHandle app, const platform::Url& address, std::uint16_t server_port);

// Only the server's own pages may tell the person that work is done: the
// one web permission the window grants.
bool may_notify(const platform::Url& page, std::uint16_t server_port);

}  // namespace dorv
