// Starts the way the program does: claims the single instance with this
// process's command line. Prints "first", "handed_over" or "error\t<text>"
// on stdout. When first, prints a line for every second instance it is handed
// ("delivery", then each argument, the working folder and the activation
// token, tab-separated) until its standard input ends.
//
// With SI_GATE_FD set, it first waits for that descriptor to reach end of
// file, so a test can release many starts at the same moment.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/single_instance.h"

namespace {

using dorv::platform::SecondInstance;
using dorv::platform::SingleInstanceGuard;

void say(std::string line) {
  line += '\n';
  // One write per line: the lines come from two threads.
  (void)!write(STDOUT_FILENO, line.data(), line.size());
}

void wait_for_end_of(int descriptor) {
  char byte;
  while (read(descriptor, &byte, 1) > 0) {
  }
}

void report_delivery(const SecondInstance& start) {
  std::string line = "delivery";
  for (const auto& argument : start.arguments) line += "\t" + argument;
  line += "\t" + start.working_folder + "\t" + start.activation_token;
  say(line);
}

}  // namespace

int main() {
  if (const char* gate = std::getenv("SI_GATE_FD")) wait_for_end_of(std::atoi(gate));
  auto guard =
      SingleInstanceGuard::claim("app.dorv.desktop", dorv::platform::second_instance_of_this_process());
  if (!guard) {
    say("error\t" + dorv::error_text(guard));
    return 2;
  }
  if (guard->role() == SingleInstanceGuard::Role::handed_over) {
    say("handed_over");
    return 0;
  }
  say("first");
  guard->listen(report_delivery);
  wait_for_end_of(STDIN_FILENO);
  return 0;
}
