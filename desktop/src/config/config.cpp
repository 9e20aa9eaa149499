#include "config/config.h"

#include "config/embedded.h"
#include "config/settings.h"

namespace dorv {
namespace {

template <std::size_t N>
std::vector<std::string> strings(const std::array<std::string_view, N>& values) {
  return {values.begin(), values.end()};
}

PackageInfo package_info() {
  return PackageInfo{
      .name = std::string(settings::product_name),
      .version =
          SemanticVersion{
              .major = settings::version_major,
              .minor = settings::version_minor,
              .patch = settings::version_patch,
              .pre_release = std::string(settings::version_pre_release),
              .build_metadata = std::string(settings::version_build_metadata),
          },
      .authors = strings(settings::authors),
      .description = std::string(settings::description),
      .package_name = std::string(settings::package_name),
  };
}

}  // namespace

AppContext build_app_context() {
  return AppContext{
      .product_name = std::string(settings::product_name),
      .version = std::string(settings::version),
      .identifier = std::string(settings::identifier),
      .content_security_policy = std::string(settings::content_security_policy),
      .frontend_folder = std::string(settings::frontend_folder),
      .icons = strings(settings::icons),
      .windows = strings(settings::windows),
      .capabilities = strings(settings::capabilities),
      .package = package_info(),
      .window_icon_png = embedded::window_icon_png(),
      .frontend_files = embedded::frontend_files(),
  };
}

const AppContext& app_context() {
  static const AppContext context = build_app_context();
  return context;
}

}  // namespace dorv
