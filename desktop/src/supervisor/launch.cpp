#include "supervisor/launch.h"

#include "common/fatal.h"
#include "common/text.h"
#include "config/app_paths.h"
#include "platform/environment.h"
#include "platform/thread.h"
#include "supervisor/readiness.h"

namespace dorv {
namespace {

// A server may write a great deal after its readiness line, all of it
// drained: a pipe of 1 MiB (Linux's most for an unprivileged program) wakes
// the writer and the drain a sixteenth as often as Linux's default 64 KiB,
// and far less often than Windows' default of a few KiB.
constexpr std::size_t server_output_buffer = 1 << 20;

platform::Environment server_environment(const LaunchRequest& request) {
  auto environment = platform::Environment::current();
  environment.set("DORV_TOKEN", request.token);
  environment.set("DORV_DADOS_BASE", utf8_of(request.data_folder));
  environment.set("DORV_PORT", std::to_string(request.expected_port));
  environment.set("DORV_BOOTSTRAP_TICKET", request.ticket);
  return environment;
}

Error start_failure_text(const platform::JobStartFailure& failure) {
  if (failure.kind == platform::JobStartFailure::Kind::assign) {
    return error("Job Object: Failed to assign job");
  }
  return error("não consegui iniciar o Node: " + failure.description);
}

void start_reader(platform::File output, ReadinessSender sender) {
  // The shared pointers let the closure be copied and let its const call operator still move both
  // objects out, so the body is good for one call only.
  auto body = [output = std::make_shared<platform::File>(std::move(output)),
               sender = std::make_shared<ReadinessSender>(std::move(sender))] {
    readiness_reader(std::move(*output), std::move(*sender));
  };
  if (!platform::start_detached_thread(std::move(body))) {
    broken_assumption("unable to start the readiness reader thread");
  }
}

}  // namespace

std::filesystem::path server_log_path(const std::filesystem::path& data_folder) {
  return data_folder / "logs" / "node.err.log";
}

Result<platform::ServerJob> create_server_job() {
  auto job = platform::ServerJob::create();
  if (!job) return error("Job Object: " + error_text(job));
  return job;
}

Result<RunningServer> launch_server(const LaunchRequest& request) {
  // The server's data and its log are the user's alone at every launch,
  // whatever an older installation or a restored copy left; a folder of
  // another user is never handed to the server, nor written into.
  if (auto created = platform::create_private_folders(request.data_folder); !created) {
    return error("não consegui criar a pasta de dados " + utf8_of(request.data_folder) + ": " +
                 error_text(created));
  }
  const auto log_path = server_log_path(request.data_folder);
  if (auto created = platform::create_private_folders(log_path.parent_path()); !created) {
    return error("não consegui criar a pasta de logs: " + error_text(created));
  }

  auto log = platform::create_truncated(log_path);
  if (!log) return error("log: " + error_text(log));

  auto output = platform::make_pipe(server_output_buffer);
  if (!output) return error("não consegui iniciar o Node: " + error_text(output));

  platform::Command command;
  command.program = resolve_node_program();
  command.arguments = {server_entry_script};
  command.working_folder = request.app_folder;
  command.environment = server_environment(request);
  command.standard_output = &output->write;
  command.standard_error = &log.value();

  auto started = request.job->start(command);
  log->close();
  output->write.close();  // the child holds the only write end now
  if (!started) return start_failure_text(started.failure());
  const platform::JobProcess process = started.value();

  if (!output->read.valid()) {
    request.job->terminate(process);
    return error("sem stdout do Node");
  }

  auto [sender, receiver] = make_readiness_channel();
  start_reader(std::move(output->read), std::move(sender));
  const auto port = receiver.receive_until(std::chrono::steady_clock::now() + request.readiness_limit);

  if (!port) {
    request.job->terminate(process);
    return error("o servidor não ficou pronto em " + std::to_string(request.readiness_limit.count()) +
                 "s. Veja " + utf8_of(log_path) + ".");
  }
  if (request.expected_port != 0 && *port != request.expected_port) {
    request.job->terminate(process);
    return error("o servidor subiu na porta " + std::to_string(*port) + ", esperada " +
                 std::to_string(request.expected_port) + ".");
  }
  return RunningServer{process, *port};
}

std::string entry_address(std::uint16_t port, std::string_view ticket) {
  return "http://127.0.0.1:" + std::to_string(port) + "/__entrada?k=" + std::string(ticket);
}

}  // namespace dorv
