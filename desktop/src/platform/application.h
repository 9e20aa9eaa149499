// Building and running the application shell on the main thread.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "config/config.h"
#include "platform/shell.h"

namespace dorv::platform {

using SecondInstanceCallback = void (*)(AppHandle app, std::vector<std::string> arguments,
                                        std::string working_folder);
using SetupHook = Status (*)(AppHandle app);

// Facilities in their order of registration, and the setup hook.
struct ApplicationBuilder {
  SecondInstanceCallback single_instance = nullptr;  // registered first
  bool dialogs = false;
  SetupHook setup = nullptr;
};

class Application {
 public:
  // Runs the event loop on the calling thread; calls the setup hook as the
  // loop starts; ends the process with the requested exit code.
  [[noreturn]] void run();

  struct State;
  explicit Application(State* state) : state_(state) {}

 private:
  State* state_;
};

// Initialises the facilities in their order. A second start of the program
// in the same session is handed to the running instance here and ends with
// exit code 0. Error text: what could not be set up.
Result<Application> build_application(const ApplicationBuilder& builder, const AppContext& context);

}  // namespace dorv::platform
