#include "config/config.h"

namespace dorv {

AppContext build_app_context() {
  return AppContext{
      .product_name = "Dorv",
      .version = "0.2.0",
      .identifier = "app.dorv.desktop",
  };
}

const AppContext& app_context() {
  static const AppContext context = build_app_context();
  return context;
}

}  // namespace dorv
