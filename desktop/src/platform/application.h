// Building and running the application shell on the main thread.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "platform/own_origin.h"
#include "platform/shell.h"

namespace dorv::platform {

using SecondInstanceCallback = void (*)(AppHandle app, std::vector<std::string> arguments,
                                        std::string working_folder);
using SetupHook = Status (*)(AppHandle app);

// Facilities in their order of registration, and the setup hook.
struct ApplicationBuilder {
  SecondInstanceCallback on_second_instance = nullptr;  // registered first
  SetupHook setup = nullptr;
  OwnPageSource own_pages = nullptr;  // none: the origin serves nothing
};

class Application {
 public:
  // This start was handed to the instance already running in the session:
  // there is nothing to run, and the caller ends.
  bool handed_over() const;

  // Runs the event loop on the calling thread; calls the setup hook as the
  // loop starts; ends the process with the requested exit code.
  [[noreturn]] void run();

  struct State;
  explicit Application(State* state) : state_(state) {}

 private:
  State* state_;  // lives as long as the process
};

// Initialises the facilities in their order. A second instance of the program
// in the same session is handed to the running instance here, and gives an
// application that was handed over. Error text: what could not be set up.
Result<Application> build_application(const ApplicationBuilder& builder, const ShellIdentity& identity);

}  // namespace dorv::platform
