/*
 * Reads systemd's socket-activation variables and returns the passed descriptors. Both variables
 * are parsed strictly, and the environment is cleared before anything can fail. A count N from 1
 * to kMaxFds gives descriptors kFirstFd to kFirstFd + N - 1.
 */
#include "exporter/SystemdSockets.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "exporter/ServeOptions.h"

namespace Exporter {
namespace {

constexpr int kFirstFd = 3;  // SD_LISTEN_FDS_START
constexpr long kMaxFds = 1024;

// `text` as a whole decimal number from 1 to `max`, or 0.
long Number(const char* text, long max) {
    if (text == nullptr || *text == '\0') return 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // The whole text must be digits within range, so "12x", "0" and "-3" all give 0, the same as a
    // missing variable.
    return (*end != '\0' || n < 1 || n > max) ? 0 : n;
}

}  // namespace

std::vector<int> SystemdListenSockets() {
    const long pid = Number(std::getenv("LISTEN_PID"), 1L << 30);
    const long count = Number(std::getenv("LISTEN_FDS"), kMaxFds);
    // The raw text is copied before unsetenv, because the pointer getenv returns may not stay
    // valid once the variable is removed.
    const std::string pidText = std::getenv("LISTEN_PID") ? std::getenv("LISTEN_PID") : "";
    // The variables are removed before any check, so they are gone even when this throws.
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    if (pid == 0 || count == 0) {
        throw ServeError("--web.systemd-socket: no sockets from systemd (LISTEN_PID and LISTEN_FDS are not set)");
    }
    if (pid != static_cast<long>(getpid())) {
        throw ServeError("--web.systemd-socket: the sockets are for process " + pidText + ", not this one");
    }
    std::vector<int> fds;
    // For example, LISTEN_FDS=2 gives descriptors 3 and 4.
    for (int fd = kFirstFd; fd < kFirstFd + count; ++fd) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fds.push_back(fd);
    }
    return fds;
}

}  // namespace Exporter
