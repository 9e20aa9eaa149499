// The entry: assembles the application shell, installs the setup hook and
// hands the main thread to the event loop.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fatal.h"
#include "config/config.h"
#include "config/start_page.h"
#include "platform/application.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "startup/startup.h"
#include "supervisor/secrets.h"

namespace {

using dorv::platform::AppHandle;

// The callback's type hands it the second instance's values to keep; this
// one needs neither.
void on_second_instance(
    AppHandle app, std::vector<std::string> /*arguments*/,  // NOLINT(performance-unnecessary-value-param)
    std::string /*working_folder*/) {  // NOLINT(performance-unnecessary-value-param)
  if (!app->has_window("main")) return;
  app->restore_window("main");
  app->focus_window("main");
}

// Every request to the shell's own origin gets its page with a nonce of its
// own.
std::optional<dorv::platform::OwnPage> own_page(std::string_view path) {
  return dorv::serve_embedded(dorv::app_context(), path, dorv::random_hex_secret(16));
}

dorv::Status begin_startup(AppHandle app) {
  if (!dorv::platform::start_detached_thread([app] { dorv::run_startup(app); })) {
    dorv::broken_assumption("unable to start the startup thread");
  }
  return dorv::Ok{};
}

}  // namespace

int main() {
  // Before anything can start a child.
  dorv::platform::keep_current_folder_out_of_program_search();
  dorv::platform::ApplicationBuilder builder;
  builder.on_second_instance = on_second_instance;
  builder.setup = begin_startup;
  builder.own_pages = own_page;

  const dorv::AppContext* context = nullptr;
  constexpr std::size_t context_stack_bytes = std::size_t{8} * 1024 * 1024;
  if (!dorv::platform::run_on_thread_with_stack(context_stack_bytes,
                                                [&] { context = &dorv::app_context(); })) {
    dorv::broken_assumption("unable to create thread with 8MiB stack");
  }

  const dorv::platform::ShellIdentity identity{
      .product_name = context->product_name,
      .identifier = context->identifier,
      .window_icon_png = context->window_icon_png,
      .texts = context->shell_texts,
  };
  auto application = dorv::platform::build_application(builder, identity);
  if (!application)
    dorv::broken_assumption("falha ao iniciar o Dorv Desktop: " + dorv::error_text(application));
  // The running instance has this start's command line: nothing more to do.
  if (application->handed_over()) return 0;
  application->run();
}
