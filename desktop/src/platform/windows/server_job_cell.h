// The server job of this run, for the check that a connection's other end
// is one of its processes. The job sets it when it is made and clears it
// before its handle closes.
#pragma once

#include "platform/windows/win32.h"

namespace dorv::platform {

HANDLE server_job_cell();
void set_server_job_cell(HANDLE job);  // nullptr clears it

}  // namespace dorv::platform
