/*
 * Turns log events into single lines of logfmt or JSON and hands them to a bounded queue that
 * writes them on its own thread. The constructor gives that queue a drop notice formatted here and
 * a tick that calls Summarize, so refusal sums come out even when no new line is written. Write
 * filters by level and pushes a finished line. Refused asks the rate limiter, under limiterMutex_,
 * whether a refusal line may pass, and Summarize writes the sums the limiter reports due. The
 * destructor calls Summarize(true) before the queue goes, so the last sums are queued before its
 * writer stops.
 */
#include "exporter/Log.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>

namespace Exporter {

namespace {

// Indexed by the integer value of LogLevel, so the order must match the enum: kDebug is 0 and
// kError is 3.
const char* const kLevelNames[] = {"debug", "info", "warn", "error"};

std::string Timestamp(std::chrono::system_clock::time_point time) {
    // Whole milliseconds since the epoch. For example, 1700000000123 gives 1700000000 seconds here
    // and .123 as the fraction at the end.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    // gmtime_r fills a caller-owned struct, so concurrent callers do not share the static result
    // that gmtime uses.
    gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

// `value` escaped for a quoted string: '"', '\', control characters (as \n, \t, \r or \u00XX) and bytes
// beyond ASCII (as \u00XX), so that a line is ASCII whatever a client sent.
void AppendEscaped(std::string& out, const std::string& value) {
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (u < 0x20 || u >= 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", u);
            out += code;
        } else {
            out += c;
        }
    }
}

void AppendLogfmtValue(std::string& out, const std::string& value) {
    // An empty value is quoted so that it reads key="" and not a bare key=. A backslash alone does
    // not force quotes, so a\b is written bare.
    bool quote = value.empty();
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        quote = quote || c == ' ' || c == '=' || c == '"' || u < 0x20 || u >= 0x7f;
    }
    if (!quote) {
        out += value;
        return;
    }
    out += '"';
    AppendEscaped(out, value);
    out += '"';
}

}  // namespace

std::optional<LogLevel> ParseLogLevel(const std::string& text) {
    for (int i = 0; i < 4; ++i) {
        if (text == kLevelNames[i]) return static_cast<LogLevel>(i);
    }
    return std::nullopt;
}

std::optional<LogFormat> ParseLogFormat(const std::string& text) {
    if (text == "logfmt") return LogFormat::kLogfmt;
    if (text == "json") return LogFormat::kJson;
    return std::nullopt;
}

std::string FormatLogLine(LogFormat format, std::chrono::system_clock::time_point time, LogLevel level,
                          const std::string& message, const LogFields& fields) {
    // The fixed fields come first, so every line begins with ts, level and msg. The caller's
    // fields follow in the order given.
    LogFields all{{"ts", Timestamp(time)}, {"level", kLevelNames[static_cast<int>(level)]}, {"msg", message}};
    all.insert(all.end(), fields.begin(), fields.end());
    std::string line;
    for (const auto& [key, value, number] : all) {
        if (format == LogFormat::kJson) {
            // The first field opens the object, and every later one is preceded by a comma.
            line += line.empty() ? "{\"" : ",\"";
            AppendEscaped(line, key);
            // A number field's value comes from NumberText, so it is digits, a sign, a point or an
            // exponent. Escaping leaves it as it is, and it is written unquoted.
            line += number ? "\":" : "\":\"";
            AppendEscaped(line, value);
            if (!number) line += '"';
        } else {
            if (!line.empty()) line += ' ';
            line += key;
            line += '=';
            AppendLogfmtValue(line, value);
        }
    }
    if (format == LogFormat::kJson) line += '}';
    return line;
}

std::string LogField::FractionText(double n) {
    char text[32];
    // JSON has no NaN or infinity, so a non-finite value is written as 0. %.10g writes 1.0/3 as
    // 0.3333333333 and 2.0 as 2.
    std::snprintf(text, sizeof text, "%.10g", std::isfinite(n) ? n : 0.0);
    return text;
}

Log::Log(std::ostream& out, LogFormat format, LogLevel level) : format_(format), level_(level) {
    Http::LogQueue::Options options;
    // The notice is built here and not through Write, so it is not filtered by level. The format
    // is captured by value, and the count goes in as a number field.
    options.dropNotice = [format](uint64_t dropped) {
        return FormatLogLine(format, std::chrono::system_clock::now(), LogLevel::kWarn,
                             std::to_string(dropped) + " log lines dropped: the log was not read fast enough",
                             {{"dropped", dropped}});
    };
    // The tick captures this, so the queue must stop calling it before the limiter and the mutex
    // are destroyed.
    options.tick = [this] { Summarize(false); };
    // Compares addresses: only std::cerr itself is written through descriptor 2. Any other stream,
    // even one sharing that descriptor, is written as a stream.
    queue_ = &out == &std::cerr ? std::make_unique<Http::LogQueue>(STDERR_FILENO, std::move(options))
                                : std::make_unique<Http::LogQueue>(out, std::move(options));
}

Log::~Log() {
    // Must run before queue_.reset(): Summarize writes through queue_, which is null after the
    // reset.
    Summarize(true);
    queue_.reset();
}

void Log::Write(LogLevel level, const std::string& message, const LogFields& fields, bool always) {
    // With `always` set, the line is written even below the chosen level.
    if (!always && !Enabled(level)) return;
    queue_->Push(FormatLogLine(format_, std::chrono::system_clock::now(), level, message, fields));
}

void Log::Refused(int code, const std::string& cause, const std::string& message, const LogFields& fields) {
    // When info is off, the limiter is not consulted at all, so it records nothing for these
    // refusals.
    if (!Enabled(LogLevel::kInfo)) return;
    bool admitted = false;
    {
        // The lock covers only the limiter. Formatting and pushing happen outside it, so a slow
        // push does not hold up other threads' calls to Admit.
        std::lock_guard<std::mutex> lock(limiterMutex_);
        admitted = limiter_.Admit(code, cause, Http::RefusalLimiter::Clock::now());
    }
    if (admitted) Write(LogLevel::kInfo, message, fields);
}

void Log::Summarize(bool all) {
    if (!Enabled(LogLevel::kInfo)) return;
    std::vector<Http::RefusalLimiter::Summary> due;
    {
        std::lock_guard<std::mutex> lock(limiterMutex_);
        // With `all` set, every open sum is returned, even when its second is not over yet. The
        // destructor relies on this.
        due = limiter_.Due(Http::RefusalLimiter::Clock::now(), all);
    }
    for (const auto& s : due) {
        char seconds[32];
        // For example, 1.04 s is written as "1.0".
        std::snprintf(seconds, sizeof seconds, "%.1f", s.seconds);
        const std::string count = std::to_string(s.count);
        // A code of 0 marks a failed TLS handshake, so no status code is written for it.
        if (s.code == 0) {
            Write(LogLevel::kInfo, count + " more TLS handshakes failed in the last " + seconds + " s",
                  {{"reason", s.cause}, {"count", s.count}});
        } else {
            Write(LogLevel::kInfo, count + " more refused with " + std::to_string(s.code) + " in the last " + seconds + " s",
                  {{"code", s.code}, {"reason", s.cause}, {"count", s.count}});
        }
    }
}

}  // namespace Exporter
