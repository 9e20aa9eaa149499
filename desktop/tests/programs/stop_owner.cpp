// Stands in for the shell in the keeper tests: creates a server job, hands it
// the lock on <lock file>, starts <server> (stop_listener) in it, reads the
// port the server reports and then, by <case>:
//   unarmed  says nothing more to the job
//   armed    tells the job how to ask that server to stop should this
//            process end (the request is the shell's own)
//   asked    the same, then notes from another thread that the server was
//            asked, while this one waits for the server in the job
//   closed   the same as armed, then closes the job
// It prints "ready <port> <server pid>" and waits to be ended, closing
// nothing.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/job.h"
#include "supervisor/control.h"

// An exception that ends this helper is a failure the test reports.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  using namespace dorv::platform;
  if (argc < 4) return 2;
  const std::string_view owner_case = argv[1];
  // Before any job there is nobody to tell: nothing happens.
  note_server_stop_asked();

  std::optional<ServerJob> job;
  if (auto created = ServerJob::create()) job.emplace(std::move(created).value());
  auto lock = lock_folder(argv[2], std::chrono::milliseconds(0));
  auto output = make_pipe();
  auto null_device = open_null_device();
  if (!job || !lock || !output || !null_device) return 1;
  job->hold_until_ended(std::move(lock).value());

  Command command;
  command.program = argv[3];
  command.arguments.assign(argv + 4, argv + argc);
  command.standard_output = &output->write;
  command.standard_error = &null_device.value();
  auto server = job->start(command);
  output->write.close();
  if (!server) return 1;

  std::string said;
  char byte = 0;
  while (said.find('\n') == std::string::npos &&
         read(static_cast<int>(output->read.native()), &byte, 1) == 1) {
    said += byte;
  }
  const int port = std::stoi(said);
  if (owner_case != "unarmed") {
    job->stop_server_when_shell_ends(
        static_cast<std::uint16_t>(port),
        dorv::control_request_text(static_cast<std::uint16_t>(port), "token", "POST", "/api/encerrar"));
  }
  if (owner_case == "closed") job.reset();

  // The note comes from another thread while this one waits in the job, as
  // the close flow's does while the watcher waits.
  std::thread ready([owner_case, said] {
    if (owner_case == "asked") note_server_stop_asked();
    std::printf("ready %s", said.c_str());
    std::fflush(stdout);
  });
  if (job) (void)job->wait(server.value());
  ready.join();
  for (;;) pause();
}
