#include "startup/startup.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "close_flow/close_flow.h"
#include "common/text.h"
#include "config/app_paths.h"
#include "config/build_info.h"
#include "config/config.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/folder_lock.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "platform/url.h"
#include "startup/legacy_import.h"
#include "startup/navigation.h"
#include "startup/preflight.h"
#include "supervisor/control.h"
#include "supervisor/launch.h"
#include "supervisor/secrets.h"
#include "supervisor/watch.h"

namespace dorv {
namespace {

bool is_existing_file(const std::filesystem::path& path) {
  std::error_code failure;
  return std::filesystem::is_regular_file(path, failure);
}

platform::WindowSettings main_window_settings(platform::AppHandle app, std::string url, std::uint16_t port,
                                              std::function<void(const std::string&)> on_lost) {
  return platform::WindowSettings{
      .label = "main",
      .url = std::move(url),
      .title = app_context().product_name,
      .width = 1440,
      .height = 900,
      .minimum_width = 1024,
      .minimum_height = 720,
      .maximized = true,
      .on_navigation = [app,
                        port](const platform::Url& address) { return on_navigation(app, address, port); },
      .on_new_window = [app, port](const platform::Url& address) { on_new_window(app, address, port); },
      .may_notify = [port](const platform::Url& page) { return may_notify(page, port); },
      .on_lost = std::move(on_lost),
  };
}

std::string missing_server_entry_text(const std::filesystem::path& app_folder) {
  const std::string hint = resource_path("node") ? " A instalação parece incompleta: reinstale o Dorv." : "";
  return std::string(server_entry_script) + " não encontrado em " + utf8_of(app_folder) + "." + hint;
}

// In the data folder, beside the server's own files, which never name it.
constexpr const char* data_folder_lock_file = ".servidor.lock";
// A previous run whose shell has gone gives its server the close flow's
// wait (about 3 s) and then ends it: this is well beyond that.
constexpr auto previous_run_patience = std::chrono::seconds(10);

// Two servers must never work on the same data at once: a run whose shell
// has ended may still be giving its server time to stop, and its job holds
// the lock until that server has gone.
Result<platform::FolderLock> reserve_data_folder(const std::filesystem::path& data_folder) {
  if (auto created = platform::create_private_folders(data_folder); !created) {
    return error("não consegui criar a pasta de dados " + utf8_of(data_folder) + ": " + error_text(created));
  }
  auto lock = platform::lock_folder(data_folder / data_folder_lock_file, previous_run_patience);
  if (lock) return std::move(lock).value();
  if (lock.failure().kind == platform::FolderLockFailure::Kind::held) {
    return error(
        "O Dorv da vez anterior ainda está terminando de fechar e continua usando a pasta de dados " +
        utf8_of(data_folder) + ". Espere alguns segundos e abra o Dorv de novo.");
  }
  return error("não consegui reservar a pasta de dados " + utf8_of(data_folder) + ": " +
               lock.failure().description);
}

// From the server job's creation to the end of the run, which is what the
// job lives for: it belongs to this scope, so however the scope ends, the
// job is closed on the way out, and with it the server and everything the
// server started, before the caller shows any message.
Status run_server_in_job(platform::AppHandle app, const std::filesystem::path& app_folder,
                         const std::filesystem::path& data_folder) {
  const std::string token = random_hex_secret(24);
  const std::string ticket = random_hex_secret(32);

  auto reserved = reserve_data_folder(data_folder);
  if (!reserved) return reserved.failure();

  auto job = create_server_job();
  if (!job) return job.failure();
  job.value().hold_until_ended(std::move(reserved).value());

  auto server = launch_server(LaunchRequest{
      .app_folder = app_folder,
      .data_folder = data_folder,
      .job = &job.value(),
      .token = token,
      .ticket = ticket,
      .expected_port = 0,
  });
  if (!server) return server.failure();

  // Whatever ends the program from now on, the server is asked to stop first.
  job.value().stop_server_when_shell_ends(server->port,
                                          control_request_text(server->port, token, "POST", "/api/encerrar"));

  auto address = platform::parse_url(entry_address(server->port, ticket));
  if (!address) return error("URL: " + error_text(address));

  // A main window lost later wakes the watcher, which ends the run and lets
  // the job go, as for the server's own failures. The window may report after
  // the job has closed: its waker then wakes nobody.
  auto window_loss = std::make_shared<WindowLoss>();
  auto window = app->build_window(
      main_window_settings(app, address->text, server->port,
                           [window_loss, waker = job.value().waker()](const std::string& failure) {
                             report_window_lost(*window_loss, waker, failure);
                           }));
  if (!window) return error(window_failure_text(error_text(window)));

  // A thread that cannot be started costs only the warning.
  (void)platform::start_detached_thread([app] { check_tools(app); });

  attach_close_handler(app, server->port, token);

  WatchedServer watched{
      .current = server.value(),
      .app_folder = app_folder,
      .data_folder = data_folder,
      .job = &job.value(),
      .token = token,
      .app = app,
      .window_loss = window_loss,
  };
  return watch_server(watched);
}

}  // namespace

void fail_startup(platform::AppHandle app, std::string_view text) {
  app->show_message(text, platform::MessageIcon::error, platform::MessageButtons::ok);
  app->request_exit(1);
}

std::filesystem::path resolve_app_folder() {
  if (auto configured = platform::environment_variable("DORV_APP_DIR")) return path_from_utf8(*configured);
  if (auto installed = resource_path("dorv-app")) {
    if (is_existing_file(*installed / server_entry_script)) return *installed;
  }
  // A build for another system carries no folder of the machine it was made on.
  if (std::string_view(build_info::package_folder).empty()) return {};
  std::error_code failure;
  auto checkout = std::filesystem::canonical(path_from_utf8(build_info::package_folder) / "..", failure);
  if (failure) return {};
  return checkout;
}

void run_startup(platform::AppHandle app) {
  if (check_webview_runtime() == RuntimePresence::missing) {
    report_missing_runtime(app);
    return app->request_exit(1);
  }
  // The engine's processes start while the checks below run and the server
  // starts; the window, once the server is ready, has only the page to load.
  app->start_web_engine();

  if (auto folder = platform::executable_folder()) set_resource_folder(std::move(folder.value()));

  const auto app_folder = resolve_app_folder();
  // An empty folder would make the entry relative: a server.mjs below
  // whatever folder the program was started from would run.
  if (app_folder.empty() || !is_existing_file(app_folder / server_entry_script)) {
    return fail_startup(app, missing_server_entry_text(app_folder));
  }

  if (auto node = check_node(); !node) return fail_startup(app, error_text(node));

  const auto data_folder = resolve_data_folder();
  if (!data_folder) return fail_startup(app, error_text(data_folder));

  if (auto imported = offer_legacy_import(app, app_folder, data_folder.value()); !imported) {
    return fail_startup(app, error_text(imported));
  }

  if (auto ran = run_server_in_job(app, app_folder, data_folder.value()); !ran) {
    fail_startup(app, error_text(ran));
  }
}

}  // namespace dorv
