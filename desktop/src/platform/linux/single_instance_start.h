// What a start of this process hands to the running instance.
#pragma once

#include "platform/single_instance.h"

namespace dorv::platform {

// This process's command line as the kernel recorded it (program included),
// its working folder (empty when it has none any more) and the activation
// token it was started with: XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID.
SecondStart start_of_this_process();

}  // namespace dorv::platform
