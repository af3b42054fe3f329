#include "exporter/http/RefusalLimiter.h"

namespace Http {

RefusalLimiter::Summary RefusalLimiter::Close(const std::pair<int, std::string>& key, Window& window,
                                              Clock::time_point now) const {
    Summary s{key.first, key.second, window.unwritten, std::chrono::duration<double>(now - window.start).count()};
    window.unwritten = 0;
    return s;
}

bool RefusalLimiter::Admit(int code, const std::string& cause, Clock::time_point now) {
    const auto key = std::make_pair(code, cause);
    const auto [at, added] = windows_.try_emplace(key, Window{now, 0});
    Window& window = at->second;
    if (added) return true;
    if (now - window.start < interval_) {
        ++window.unwritten;
        return false;
    }
    if (window.unwritten > 0) ended_.push_back(Close(key, window, now));
    window.start = now;
    return true;
}

std::vector<RefusalLimiter::Summary> RefusalLimiter::Due(Clock::time_point now, bool all) {
    std::vector<Summary> due = std::move(ended_);
    ended_.clear();
    for (auto it = windows_.begin(); it != windows_.end();) {
        const bool ended = now - it->second.start >= interval_;
        if ((ended || all) && it->second.unwritten > 0) due.push_back(Close(it->first, it->second, now));
        it = ended ? windows_.erase(it) : std::next(it);
    }
    return due;
}

}  // namespace Http
