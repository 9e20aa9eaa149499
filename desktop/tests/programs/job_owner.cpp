// Started by the job tests to be killed: it creates a server job, starts
// the command line it was given inside it, and then waits for its own end
// without closing anything. Exit code 1 when the job cannot be set up.
#include <unistd.h>

#include <cstdio>

#include "platform/job.h"

// An exception that ends this helper is a failure the test reports.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  using namespace dorv::platform;
  if (argc < 2) return 1;
  auto job = ServerJob::create();
  auto null_device = open_null_device();
  if (!job || !null_device) return 1;

  Command command;
  command.program = argv[1];
  command.arguments.assign(argv + 2, argv + argc);
  command.standard_output = &null_device.value();
  command.standard_error = &null_device.value();
  auto server = job->start(command);
  if (!server) {
    std::fprintf(stderr, "%s\n", server.failure().description.c_str());
    return 1;
  }
  for (;;) pause();
}
