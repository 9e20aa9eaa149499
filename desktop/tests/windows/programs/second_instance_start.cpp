// Starts the way the program does: claims the single instance with this
// process's command line. Prints "first", "handed_over" or "error <text>";
// "handed_over" is followed by "unheard <text>" when the running instance did
// not take the start. When first, prints "delivery <working folder>" for
// every second instance it is handed, until its standard input ends.
//
// Given "deaf", it claims the instance and never listens; given
// "holds_setup", it claims nothing and holds the setup mutex instead,
// printing "holding". Either way it stays until its standard input ends: a
// running instance that never takes a second instance.
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/single_instance.h"
#include "platform/windows/win32.h"

using dorv::platform::SecondInstance;
using dorv::platform::SingleInstanceGuard;

namespace {

constexpr char identifier[] = "app.dorv.desktop.test";

void wait_for_end_of_input() {
  std::string line;
  while (std::getline(std::cin, line)) {
  }
}

// The setup mutex is named after the identifier in the session's Local
// namespace, as the guard names it.
int hold_setup() {
  const std::wstring name = L"Local\\" + dorv::platform::win32::wide(identifier);
  const dorv::platform::win32::Handle mutex(CreateMutexW(nullptr, TRUE, name.c_str()));
  if (!mutex.valid() || GetLastError() == ERROR_ALREADY_EXISTS) {
    std::printf("error the setup mutex is not ours\n");
    return 2;
  }
  std::printf("holding\n");
  std::fflush(stdout);
  wait_for_end_of_input();
  ReleaseMutex(mutex.get());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "holds_setup") return hold_setup();
  auto guard = SingleInstanceGuard::claim(identifier, dorv::platform::second_instance_of_this_process());
  if (!guard) {
    std::printf("error %s\n", dorv::error_text(guard).c_str());
    return 2;
  }
  if (guard->role() == SingleInstanceGuard::Role::handed_over) {
    std::printf("handed_over\n");
    if (!guard->delivery()) std::printf("unheard %s\n", dorv::error_text(guard->delivery()).c_str());
    return 0;
  }
  std::printf("first\n");
  std::fflush(stdout);
  if (mode != "deaf") {
    guard->listen([](const SecondInstance& start) {
      std::printf("delivery %s\n", start.working_folder.c_str());
      std::fflush(stdout);
    });
  }
  wait_for_end_of_input();
  return 0;
}
