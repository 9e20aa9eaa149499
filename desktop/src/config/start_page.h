// The shell's own pages, served from the front-end files compiled into the
// program (to a custom URI scheme of the web view).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "platform/own_origin.h"

namespace dorv {

// What a front-end file holds where each response puts its own nonce.
inline constexpr std::string_view nonce_placeholder = "__NONCE__";

// The embedded file at `path` ("/index.html"; "/" is the same page), with
// every nonce placeholder in a text file replaced by `nonce`, and the context's
// policy extended to admit the styles that carry that nonce. The caller makes
// a fresh nonce per response (random_hex_secret). Nothing for a path that is
// not embedded, or for a nonce that is empty or holds a character outside
// base64 and base64url, which could break out of the attribute or the header.
std::optional<platform::OwnPage> serve_embedded(const AppContext& context, std::string_view path,
                                                std::string_view nonce);

}  // namespace dorv
