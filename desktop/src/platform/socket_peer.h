// Who is at the other end of a loopback connection. A port that the server
// gave up (a restart's gap) can be taken by a program of another local user
// in a moment; the shell says nothing secret on a connection before it
// knows that the very socket it talks to is the person's own server's.
#pragma once

#include "common/result.h"
#include "platform/socket.h"

namespace dorv::platform {

// Ok when the server side of this connection belongs to the person's own
// server: on Linux, a socket of this user's (nobody else can make one of
// this uid, and a child of the server that holds the listener is still the
// server); on Windows, a process of the server job, or this process itself.
// Error text: who holds it instead, or why that cannot be known.
Status check_own_server(const Socket& socket);

}  // namespace dorv::platform
