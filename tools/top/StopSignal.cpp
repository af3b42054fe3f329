/*
 * Installs a SIGINT and SIGTERM handler that only sets a file-level flag, keeping the replaced
 * handlers so the destructor can restore them; Requested() reads that flag.
 */
#include "tools/top/StopSignal.h"

namespace Tool::Top {
namespace {

volatile std::sig_atomic_t gStop = 0;

extern "C" void OnStop(int) { gStop = 1; }

}  // namespace

StopSignal::StopSignal() {
    // Clears a stop left by an earlier instance, so each one starts unrequested.
    gStop = 0;
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGTERM, &action, &previousTerm_);
}

StopSignal::~StopSignal() {
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
}

bool StopSignal::Requested() noexcept { return gStop != 0; }

}  // namespace Tool::Top
