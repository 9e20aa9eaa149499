// The entry: assembles the application shell, installs the setup hook and
// hands the main thread to the event loop.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "platform/application.h"
#include "platform/thread.h"
#include "startup/startup.h"

namespace {

using dorv::platform::AppHandle;

[[noreturn]] void fatal(std::string_view report) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(report.size()), report.data());
  std::abort();
}

void on_second_instance(AppHandle app, std::vector<std::string> /*arguments*/,
                        std::string /*working_folder*/) {
  if (!app->has_window("main")) return;
  app->restore_window("main");
  app->focus_window("main");
}

dorv::Status begin_startup(AppHandle app) {
  if (!dorv::platform::start_detached_thread([app] { dorv::run_startup(app); })) {
    fatal("unable to start the startup thread");
  }
  return dorv::Ok{};
}

}  // namespace

int main() {
  dorv::platform::ApplicationBuilder builder;
  builder.single_instance = on_second_instance;
  builder.dialogs = true;
  builder.setup = begin_startup;

  const dorv::AppContext* context = nullptr;
  constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;
  if (!dorv::platform::run_on_thread_with_stack(context_stack_bytes,
                                                [&] { context = &dorv::app_context(); })) {
    fatal("unable to create thread with 8MiB stack");
  }

  auto application = dorv::platform::build_application(builder, *context);
  if (!application) fatal("falha ao iniciar o Dorv Desktop: " + dorv::error_text(application));
  application->run();
}
