// The exporter's log: one line per event on a stream, as logfmt (the default) or JSON, each with
// its time, level and message and then the event's own fields.
//
// logfmt: `ts=2026-12-08T05:00:00.123Z level=info msg="listening on http://[::]:9940" key=value`;
// a value is quoted when it is empty or holds a space, '=', '"' or a byte that is not printable
// ASCII, and within quotes '"', '\', control characters and bytes beyond ASCII are escaped (\n,
// \u00XX), so that every line is ASCII whatever a client sent. JSON: one object a line, the same keys in
// the same order, strings escaped as JSON asks. Times are UTC with milliseconds.
//
// A number field is written as a JSON number (unquoted), a text field as a string.
//
// Log::Write drops events below the chosen level and hands each line whole to a bounded queue
// that one thread writes (Http::LogQueue), so that logging never waits for the log's reader:
// std::cerr is written straight to descriptor 2 without ever blocking in write; any other stream
// as it is. When 1024 lines wait, more are dropped and counted (Dropped), and a warn line
// "N log lines dropped" (field `dropped`) says so where they were lost. Refused writes the line
// of a refused request or failed handshake (info) at most once a second per (code, cause); the
// others of that second are summed up in one info line when the second is over ("N more refused
// with CODE in the last S s", or "N more TLS handshakes failed in the last S s", with `code`,
// `reason`, `count`). The destructor writes the sums still open and what waits for at most
// 100 ms, then returns whatever the reader does. Thread-safe.
// Callers never pass a secret (a password, an Authorization header) as a field.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "exporter/http/LogQueue.h"
#include "exporter/http/RefusalLimiter.h"

namespace Exporter {

enum class LogLevel { kDebug, kInfo, kWarn, kError };
enum class LogFormat { kLogfmt, kJson };

struct LogField {
    LogField(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
    LogField(std::string k, const char* v) : key(std::move(k)), value(v) {}
    template <class N, std::enable_if_t<std::is_arithmetic_v<N>, int> = 0>
    LogField(std::string k, N n) : key(std::move(k)), value(NumberText(n)), number(true) {}
    template <class N>
    static std::string NumberText(N n) {
        if constexpr (std::is_integral_v<N>) {
            return std::to_string(n);
        } else {
            return FractionText(static_cast<double>(n));
        }
    }
    static std::string FractionText(double n);  // up to 10 significant digits; 0 for NaN and infinities

    std::string key;
    std::string value;
    bool number = false;
};
using LogFields = std::vector<LogField>;

// "debug", "info", "warn", "error"; nothing for another text.
std::optional<LogLevel> ParseLogLevel(const std::string& text);
// "logfmt", "json"; nothing for another text.
std::optional<LogFormat> ParseLogFormat(const std::string& text);

std::string FormatLogLine(LogFormat format, std::chrono::system_clock::time_point time, LogLevel level,
                          const std::string& message, const LogFields& fields);

class Log {
public:
    Log(std::ostream& out, LogFormat format, LogLevel level);
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    bool Enabled(LogLevel level) const noexcept { return level >= level_; }
    // `always`: written whatever the level.
    void Write(LogLevel level, const std::string& message, const LogFields& fields = {}, bool always = false);
    // `code` 0: a TLS handshake. `cause` keys the limit (a label value, also the line's `reason`).
    void Refused(int code, const std::string& cause, const std::string& message, const LogFields& fields);
    uint64_t Dropped() const { return queue_->Dropped(); }

private:
    void Summarize(bool all);

    const LogFormat format_;
    const LogLevel level_;
    std::mutex limiterMutex_;
    Http::RefusalLimiter limiter_;
    std::unique_ptr<Http::LogQueue> queue_;  // last: its writer stops before the rest goes
};

}  // namespace Exporter
