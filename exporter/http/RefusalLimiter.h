// How many refusal lines to write: at most one per `interval` for each (code, cause), the others
// counted and summed up in one line per interval, so that a flood of refused requests writes a
// few lines a second whatever its rate.
//
// Admit says whether a refusal's own line is to be written (the first of its key in an interval).
// Due gives, once each, the counts of the intervals that have ended with refusals left unwritten
// (`all`: every interval, ended or not, as at exit). Not thread-safe: the caller serialises.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Http {

class RefusalLimiter {
public:
    using Clock = std::chrono::steady_clock;
    struct Summary {
        int code = 0;
        std::string cause;
        uint64_t count = 0;  // refusals not written
        double seconds = 0;  // since the interval's written line
    };

    explicit RefusalLimiter(Clock::duration interval = std::chrono::seconds(1)) : interval_(interval) {}

    bool Admit(int code, const std::string& cause, Clock::time_point now);
    std::vector<Summary> Due(Clock::time_point now, bool all = false);

private:
    struct Window {
        Clock::time_point start;
        uint64_t unwritten = 0;
    };
    Summary Close(const std::pair<int, std::string>& key, Window& window, Clock::time_point now) const;

    const Clock::duration interval_;
    std::map<std::pair<int, std::string>, Window> windows_;
    std::vector<Summary> ended_;  // closed by Admit, not yet given by Due
};

}  // namespace Http
