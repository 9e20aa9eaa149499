// Opens one window on the shell's own start page and nothing else, so that a
// test can look at how the embedded page renders in the real web view.
#include <cstdio>
#include <cstdlib>

#include "config/config.h"
#include "config/start_page.h"
#include "platform/application.h"
#include "platform/thread.h"
#include "supervisor/secrets.h"

namespace {

dorv::Status open_start_page(dorv::platform::AppHandle app) {
  dorv::platform::start_detached_thread([app] {
    dorv::platform::WindowSettings settings;
    settings.label = "main";
    settings.url = "dorv://localhost/index.html";
    settings.title = "Início";
    settings.width = 800;
    settings.height = 600;
    if (auto built = app->build_window(settings); !built) {
      std::fprintf(stderr, "%s\n", dorv::error_text(built).c_str());
      app->request_exit(1);
    }
  });
  return dorv::Ok{};
}

}  // namespace

int main() {
  dorv::platform::ApplicationBuilder builder;
  builder.setup = open_start_page;
  builder.own_pages = [](std::string_view path) {
    return dorv::serve_embedded(dorv::app_context(), path, dorv::random_hex_secret(16));
  };
  const auto& context = dorv::app_context();
  auto application = dorv::platform::build_application(builder, {.product_name = context.product_name,
                                                                 .identifier = context.identifier,
                                                                 .window_icon_png = context.window_icon_png,
                                                                 .texts = context.shell_texts});
  if (!application) {
    std::fprintf(stderr, "%s\n", dorv::error_text(application).c_str());
    return 1;
  }
  application->run();
}
