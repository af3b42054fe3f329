// The log queue against a reader that stalls, and the limit on refusal lines.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "exporter/http/LogQueue.h"
#include "exporter/http/RefusalLimiter.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kTolerance = 500ms;  // a loaded machine's delay beyond the queue's own deadline

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Two threads log through a small queue into a one-page pipe nobody reads: the pushes return, lines
// are dropped and counted. Read at last, the pipe gets whole lines in each thread's order, and the
// notices account for every line that did not arrive; never read, the destructor gives up after
// drainOnStop.
TEST(LogQueue, AStalledReaderCostsLinesNotTimeAndTheNoticesCountThem) {
    for (const bool read : {true, false}) {
        SCOPED_TRACE(read ? "read at last" : "never read");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        fcntl(fds[1], F_SETPIPE_SZ, 4096);
        Http::LogQueue::Options options;
        options.capacity = 8;
        options.drainOnStop = read ? std::chrono::milliseconds(5s) : 200ms;  // read: the rest is written, however slow the machine
        options.dropNotice = [](uint64_t n) { return "dropped " + std::to_string(n); };
        constexpr int kThreads = 2;
        constexpr int kLines = 300;
        const std::string padding(200, '.');  // 120 KB in all: more than even a default pipe holds
        std::string text;
        uint64_t dropped = 0;
        {
            auto queue = std::make_unique<Http::LogQueue>(fds[1], options);
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] {
                    for (int i = 0; i < kLines; ++i) queue->Push(std::to_string(t) + ' ' + std::to_string(i) + ' ' + padding);
                });
            }
            for (std::thread& t : threads) t.join();
            dropped = queue->Dropped();
            EXPECT_GT(dropped, 0u);
            std::thread reader([&] { text = read ? ReadAll(fds[0]) : ""; });
            std::this_thread::sleep_for(100ms);  // the reader drains; the queue's destructor writes the rest
            const auto start = std::chrono::steady_clock::now();
            queue.reset();
            EXPECT_LT(std::chrono::steady_clock::now() - start, options.drainOnStop + 100ms + kTolerance);
            close(fds[1]);
            reader.join();
        }
        close(fds[0]);
        uint64_t written = 0, noticed = 0;
        int last[kThreads] = {-1, -1};
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            ASSERT_NE(end, std::string::npos) << "a partial line at the end";
            const std::string line = text.substr(at, end - at);
            at = end + 1;
            if (line.rfind("dropped ", 0) == 0) {
                noticed += std::stoull(line.substr(8));
                continue;
            }
            const int t = std::stoi(line), i = std::stoi(line.substr(2));
            EXPECT_GT(i, last[t]) << line;
            EXPECT_EQ(line.substr(line.size() - padding.size()), padding);
            last[t] = i;
            ++written;
        }
        if (!read) continue;
        EXPECT_EQ(noticed, dropped);
        EXPECT_EQ(written + noticed, uint64_t{kThreads} * kLines);
    }
}

TEST(RefusalLimiter, OneLineAKeyASecondAndTheRestSummedUpOnce) {
    using Clock = Http::RefusalLimiter::Clock;
    const Clock::time_point t0{};
    auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
    Http::RefusalLimiter limiter;
    struct Step {
        int ms;
        int code;  // 0: Due (with `all` when cause is "all")
        const char* cause;
        bool admitted;
        const char* due;  // Due's answer: "code cause count seconds;..."
    } steps[] = {
        {0, 401, "a", true, ""},      {100, 401, "a", false, ""},  {200, 401, "b", true, ""},
        {500, 405, "x", true, ""},    {900, 401, "a", false, ""},  {950, 0, "", false, ""},
        {1050, 0, "", false, "401 a 2 1.05;"},  // 401 b and 405 x: nothing unwritten
        {1100, 401, "a", true, ""},   {1200, 401, "a", false, ""}, {2500, 401, "a", true, ""},
        {2500, 0, "", false, "401 a 1 1.40;"},  // closed by the admission at 2.5 s
        {2700, 401, "a", false, ""},  {2800, 0, "all", false, "401 a 1 0.30;"},
        {2900, 0, "all", false, ""},
    };
    for (const Step& s : steps) {
        if (s.code != 0) {
            EXPECT_EQ(limiter.Admit(s.code, s.cause, at(s.ms)), s.admitted) << s.ms;
            continue;
        }
        std::string due;
        for (const auto& d : limiter.Due(at(s.ms), std::string(s.cause) == "all")) {
            char seconds[16];
            std::snprintf(seconds, sizeof seconds, "%.2f", d.seconds);
            due += std::to_string(d.code) + ' ' + d.cause + ' ' + std::to_string(d.count) + ' ' + seconds + ';';
        }
        EXPECT_EQ(due, s.due) << s.ms;
    }
}

}  // namespace
