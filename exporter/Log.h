// The exporter's log: one line per event on a stream, as logfmt (the default) or JSON, each with
// its time, level and message and then the event's own fields.
//
// logfmt: `ts=2026-12-08T05:00:00.123Z level=info msg="listening on http://[::]:9940" key=value`;
// a value is quoted when it is empty or holds a space, '=', '"' or a byte that is not printable
// ASCII, and within quotes '"', '\', control characters and bytes beyond ASCII are escaped (\n,
// \u00XX), so that every line is ASCII whatever a client sent. JSON: one object a line, the same keys in
// the same order, strings escaped as JSON asks. Times are UTC with milliseconds.
//
// Log::Write drops events below the chosen level and writes each line whole (thread-safe).
// Callers never pass a secret (a password, an Authorization header) as a field.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace Exporter {

enum class LogLevel { kDebug, kInfo, kWarn, kError };
enum class LogFormat { kLogfmt, kJson };
using LogFields = std::vector<std::pair<std::string, std::string>>;

// "debug", "info", "warn", "error"; nothing for another text.
std::optional<LogLevel> ParseLogLevel(const std::string& text);
// "logfmt", "json"; nothing for another text.
std::optional<LogFormat> ParseLogFormat(const std::string& text);

std::string FormatLogLine(LogFormat format, std::chrono::system_clock::time_point time, LogLevel level,
                          const std::string& message, const LogFields& fields);

class Log {
public:
    Log(std::ostream& out, LogFormat format, LogLevel level) : out_(out), format_(format), level_(level) {}
    bool Enabled(LogLevel level) const noexcept { return level >= level_; }
    // `always`: written whatever the level.
    void Write(LogLevel level, const std::string& message, const LogFields& fields = {}, bool always = false);

private:
    std::ostream& out_;
    const LogFormat format_;
    const LogLevel level_;
    std::mutex mutex_;
};

}  // namespace Exporter
