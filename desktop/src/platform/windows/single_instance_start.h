// What a start of this process hands to the running instance.
#pragma once

#include "platform/single_instance.h"

namespace dorv::platform {

// This process's command line (the program included) and its
// working folder; Windows has no activation token, the running instance is
// allowed to take the foreground instead.
SecondStart start_of_this_process();

}  // namespace dorv::platform
