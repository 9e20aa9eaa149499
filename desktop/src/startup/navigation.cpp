#include "startup/navigation.h"

namespace dorv {

NavigationVerdict classify_navigation(const platform::Url& address, std::uint16_t server_port) {
  if (address.scheme.empty()) return NavigationVerdict::refuse;
  if (address.scheme == "http" && address.host == "127.0.0.1" && address.port == server_port) {
    return NavigationVerdict::stay;
  }
  if (address.scheme == "http" || address.scheme == "https") return NavigationVerdict::open_outside;
  return NavigationVerdict::refuse;
}

namespace {

// Empty documents a page makes for itself (a frame before its content, a
// srcdoc frame) carry no address to govern.
bool is_empty_document(const platform::Url& address) {
  return address.text == "about:blank" || address.text == "about:srcdoc";
}

}  // namespace

bool on_navigation(platform::AppHandle app, const platform::Url& address, std::uint16_t server_port) {
  if (is_empty_document(address)) return true;
  switch (classify_navigation(address, server_port)) {
    case NavigationVerdict::stay:
      return true;
    case NavigationVerdict::open_outside:
      app->open_in_browser(address.text);
      return false;
    case NavigationVerdict::refuse:
      break;
  }
  return false;
}

void on_new_window(platform::AppHandle app, const platform::Url& address, std::uint16_t server_port) {
  if (classify_navigation(address, server_port) == NavigationVerdict::open_outside) {
    app->open_in_browser(address.text);
  }
}

bool may_notify(const platform::Url& page, std::uint16_t server_port) {
  return classify_navigation(page, server_port) == NavigationVerdict::stay;
}

}  // namespace dorv
