// Starts the way the program does: claims the single instance with this
// process's command line. Prints "first", "handed_over" or "error <text>".
// When first, prints "delivery <working folder>" for every later start it is
// handed, until its standard input ends.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/single_instance.h"
#include "platform/windows/single_instance_start.h"

using dorv::platform::SecondStart;
using dorv::platform::SingleInstanceGuard;

int main() {
  auto guard = SingleInstanceGuard::claim("app.dorv.desktop.test", dorv::platform::start_of_this_process());
  if (!guard) {
    std::printf("error %s\n", dorv::error_text(guard).c_str());
    return 2;
  }
  if (guard->role() == SingleInstanceGuard::Role::handed_over) {
    std::printf("handed_over\n");
    return 0;
  }
  std::printf("first\n");
  std::fflush(stdout);
  guard->listen([](SecondStart start) {
    std::printf("delivery %s\n", start.working_folder.c_str());
    std::fflush(stdout);
  });
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
