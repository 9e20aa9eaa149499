// The check of socket_peer.h on a bare descriptor, for the job keeper, which
// holds its connection to the server as one.
#pragma once

#include "common/result.h"

namespace dorv::platform {

Status check_own_server(int descriptor);

}  // namespace dorv::platform
