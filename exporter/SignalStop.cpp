/*
 * Takes SIGINT, SIGTERM and SIGHUP synchronously on a waiting thread instead of through handlers.
 * The constructor blocks them, and the thread polls with sigtimedwait every 100 ms. The destructor
 * sets done_ to end the polling and restores the previous mask.
 */
#include "exporter/SignalStop.h"

#include <pthread.h>

#include <ctime>
#include <utility>

namespace Exporter {

SignalStop::SignalStop(std::function<void()> stop, std::function<void()> hangup)
    : stop_(std::move(stop)), hangup_(std::move(hangup)) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGHUP);
    // The signals are blocked before the waiter starts, so the waiter inherits the mask;
    // sigtimedwait only waits for signals that are blocked.
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    waiter_ = std::thread([this] {
        const timespec tick{0, 100 * 1000 * 1000};
        while (!done_.load()) {
            // On timeout or interruption this returns -1, and the loop goes back to check done_.
            const int signal = sigtimedwait(&signals_, nullptr, &tick);
            if (signal == SIGHUP) {
                hangup_();
            } else if (signal > 0) {
                // The thread ends after calling stop_, so stop_ runs at most once.
                stop_();
                return;
            }
        }
    });
}

SignalStop::~SignalStop() {
    done_.store(true);
    waiter_.join();
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace Exporter
