// Captures every message of the process's logging service while it lives: installs a capturing
// sink and sets every logger's level word to `levels`; restores the stderr sink and 4|8 after.
// A message written on a thread with a live Recording goes into that recording instead.
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace TestSupport {

struct LogEntry {
    std::string logger;
    uint32_t level;
    std::string text;
    bool operator==(const LogEntry& o) const { return logger == o.logger && level == o.level && text == o.text; }
};

class LogCapture {
public:
    explicit LogCapture(uint32_t levels = 0xffffffffu);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogEntry> Entries() const;
    // Texts of the messages at `level` (all levels when 0).
    std::vector<std::string> Texts(uint32_t level = 0) const;
    void Clear();
    void SetLevels(uint32_t levels);

    // Takes the messages of the constructing thread while it lives. Not nestable.
    struct Recording {
        explicit Recording(std::vector<LogEntry>& into);
        ~Recording();
    };

private:
    mutable std::mutex mutex_;
    std::vector<LogEntry> entries_;
};

std::string ToString(const std::vector<LogEntry>& entries);
inline void PrintTo(const LogEntry& e, std::ostream* os) { *os << e.logger << " [" << e.level << "] " << e.text; }

}  // namespace TestSupport
