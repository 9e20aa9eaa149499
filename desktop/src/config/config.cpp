#include "config/config.h"

#include "config/embedded.h"
#include "config/settings.h"

namespace dorv {
AppContext build_app_context() {
  return AppContext{
      .product_name = std::string(settings::product_name),
      .identifier = std::string(settings::identifier),
      .content_security_policy = std::string(settings::content_security_policy),
      .window_icon_png = embedded::window_icon_png(),
      .frontend_files = embedded::frontend_files(),
  };
}

const AppContext& app_context() {
  static const AppContext context = build_app_context();
  return context;
}

}  // namespace dorv
