// SIGINT, SIGTERM and SIGHUP taken by a thread of their own: while a SignalStop lives, the three are
// blocked in the thread that made it and in every thread started from then on; `stop` is called
// (once, on the waiting thread) when SIGINT or SIGTERM arrives, `hangup` for each SIGHUP.
// Guarantees: the destructor joins the waiting thread within 0.1 s and restores the signal mask.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace Exporter {

class SignalStop {
public:
    SignalStop(std::function<void()> stop, std::function<void()> hangup);
    ~SignalStop();
    SignalStop(const SignalStop&) = delete;
    SignalStop& operator=(const SignalStop&) = delete;

private:
    std::function<void()> stop_;
    std::function<void()> hangup_;
    sigset_t signals_;
    sigset_t previous_;
    std::atomic<bool> done_{false};
    std::thread waiter_;
};

}  // namespace Exporter
