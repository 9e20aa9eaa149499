// The script that renews a page's session after its server came back: the
// page fetches the new launch's entry address (which sets the new session
// cookie), then the server's root replaces the page. Replacing runs the
// page's leave-page check and adds no history entry; a person who keeps
// the page keeps a page whose next request already carries the new session.
#pragma once

#include <string>
#include <string_view>

namespace dorv::platform {

// A JavaScript string literal holding the text.
inline std::string script_string(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\\' || c == '\'') quoted += '\\';
    if (c == '\n' || c == '\r' || c == '<') {
      quoted += "\\x" + std::string(1, "0123456789abcdef"[(c >> 4) & 0xf]) + "0123456789abcdef"[c & 0xf];
      continue;
    }
    quoted += c;
  }
  return quoted + "'";
}

// An empty address only replaces the page.
inline std::string renewal_script(std::string_view entry_address) {
  std::string replace = "location.replace('/')";
  if (entry_address.empty()) return replace;
  return "(() => { const go = () => " + replace + "; fetch(" + script_string(entry_address) +
         ", {credentials: 'same-origin', cache: 'no-store'}).then(go, go); })()";
}

}  // namespace dorv::platform
