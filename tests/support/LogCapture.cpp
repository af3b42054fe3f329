/*
 * Routes the logging service's messages into lists owned by the test. The constructor installs a
 * sink and a level word, and the destructor removes the sink and restores the error and warning
 * levels. A thread with a live Recording gets its own messages in its own vector without locking.
 * All other messages go into the shared list under the mutex, because other threads may write to
 * it too.
 */
#include "LogCapture.h"

#include "Plinth/Service.h"

namespace TestSupport {

namespace {
thread_local std::vector<LogEntry>* tRecording = nullptr;
}

LogCapture::Recording::Recording(std::vector<LogEntry>& into) { tRecording = &into; }
LogCapture::Recording::~Recording() { tRecording = nullptr; }

LogCapture::LogCapture(uint32_t levels) {
    auto* service = Plinth::Service::GetApp()->GetLogService();
    // The sink holds this, so it must be removed before the capture is destroyed, which the
    // destructor does first.
    service->SetSink([this](const std::string& logger, uint32_t level, const std::string& text) {
        if (tRecording != nullptr) return tRecording->push_back(LogEntry{logger, level, text});
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(LogEntry{logger, level, text});
    });
    service->SetAllLevels(levels);
}

LogCapture::~LogCapture() {
    auto* service = Plinth::Service::GetApp()->GetLogService();
    service->SetSink({});
    service->SetAllLevels(Plinth::Service::Logger::LOG_ERROR | Plinth::Service::Logger::LOG_WARNING);
}

std::vector<LogEntry> LogCapture::Entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

std::vector<std::string> LogCapture::Texts(uint32_t level) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : entries_) {
        // A level of 0 keeps every entry. Any other value is compared with the entry's level for
        // equality, not used as a mask.
        if (level == 0 || e.level == level) out.push_back(e.text);
    }
    return out;
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

void LogCapture::SetLevels(uint32_t levels) { Plinth::Service::GetApp()->GetLogService()->SetAllLevels(levels); }

std::string ToString(const std::vector<LogEntry>& entries) {
    std::string out;
    for (const auto& e : entries) out += e.logger + " [" + std::to_string(e.level) + "] " + e.text + "\n";
    return out;
}

}  // namespace TestSupport
