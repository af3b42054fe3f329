// Ctrl-C and SIGTERM as a request to stop, for the loops of `tarnstats top`.
//
// While a StopSignal lives, SIGINT and SIGTERM only set a flag (Requested()); a blocking call
// they interrupt returns early (no SA_RESTART). The handlers before it are put back when it ends.
// REQUIRES: one StopSignal at a time, made on the main thread.
#pragma once

#include <csignal>

namespace Tool::Top {

class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    static bool Requested() noexcept;

private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};

}  // namespace Tool::Top
