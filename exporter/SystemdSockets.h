// systemd's socket activation, read without libsystemd: when LISTEN_PID is this process's id and
// LISTEN_FDS is N > 0, the sockets are file descriptors 3 to 3 + N - 1.
//
// Guarantees: the variables LISTEN_PID, LISTEN_FDS and LISTEN_FDNAMES are removed from the
// environment (children do not take the sockets for theirs); each descriptor is marked close-on-exec.
// Throws: ServeError when the variables are missing, name another process or hold no count.
#pragma once

#include <vector>

namespace Exporter {

std::vector<int> SystemdListenSockets();

}  // namespace Exporter
