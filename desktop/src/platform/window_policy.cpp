#include "platform/window_policy.h"

namespace dorv::platform {

bool may_load(const WindowSettings& settings, std::string_view address) {
  if (!settings.on_navigation) return true;
  auto url = parse_url(address);
  return url.ok() && settings.on_navigation(url.value());
}

void hand_over_new_window(const WindowSettings& settings, std::string_view address) {
  if (!settings.on_new_window) return;
  if (auto url = parse_url(address); url.ok()) settings.on_new_window(url.value());
}

bool may_notify(const WindowSettings& settings, std::string_view address) {
  if (!settings.may_notify) return false;
  auto url = parse_url(address);
  return url.ok() && settings.may_notify(url.value());
}

PermissionAnswer answer_permission(const WindowSettings& settings, PagePermission asked,
                                   std::string_view origin) {
  const bool own_page = may_notify(settings, origin);
  switch (asked) {
    case PagePermission::notifications:
      return own_page ? PermissionAnswer::grant : PermissionAnswer::deny;
    case PagePermission::multiple_downloads:
      return own_page ? PermissionAnswer::grant : PermissionAnswer::engine_default;
    case PagePermission::other:
      break;
  }
  return PermissionAnswer::engine_default;
}

}  // namespace dorv::platform
