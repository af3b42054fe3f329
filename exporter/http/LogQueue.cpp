#include "exporter/http/LogQueue.h"

#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Http {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPollStep{50};
constexpr std::chrono::milliseconds kDetachAfter{100};  // beyond drainOnStop, before the writer is left alone

struct Entry {
    std::string line;
    uint64_t droppedBefore = 0;  // lines dropped just before this one
};

}  // namespace

struct LogQueue::State {
    State(int descriptor, std::ostream* stream, Options o) : fd(descriptor), out(stream), options(std::move(o)) {}

    const int fd;
    std::ostream* const out;
    const Options options;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finishedWake;
    std::deque<Entry> queue;
    uint64_t pendingDrops = 0;  // dropped since the last line queued
    bool stopping = false;
    bool finished = false;
    Clock::time_point stopBy{};
    std::atomic<uint64_t> dropped{0};

    void Run();
    bool Take(std::vector<Entry>& batch, uint64_t& tailDrops, bool& last);
    std::string Text(const std::vector<Entry>& batch, uint64_t tailDrops) const;
    bool Write(const std::string& text);
    bool WriteFd(const std::string& text);
};

// Waits for lines (or the tick, or the stop); false when there is nothing to write.
bool LogQueue::State::Take(std::vector<Entry>& batch, uint64_t& tailDrops, bool& last) {
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait_for(lock, options.tickEvery, [this] { return stopping || !queue.empty() || pendingDrops > 0; });
    last = stopping;
    batch.assign(std::make_move_iterator(queue.begin()), std::make_move_iterator(queue.end()));
    queue.clear();
    tailDrops = std::exchange(pendingDrops, 0);
    return !batch.empty() || tailDrops > 0;
}

std::string LogQueue::State::Text(const std::vector<Entry>& batch, uint64_t tailDrops) const {
    std::string text;
    for (const Entry& e : batch) {
        if (e.droppedBefore > 0 && options.dropNotice) text += options.dropNotice(e.droppedBefore) + '\n';
        text += e.line;
        text += '\n';
    }
    if (tailDrops > 0 && options.dropNotice) text += options.dropNotice(tailDrops) + '\n';
    return text;
}

bool LogQueue::State::WriteFd(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        auto wait = kPollStep;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(stopBy - Clock::now());
                if (left.count() <= 0) return false;
                wait = std::min(wait, left);
            }
        }
        pollfd p{fd, POLLOUT, 0};
        const int ready = poll(&p, 1, static_cast<int>(wait.count()));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;  // no reader: no SIGPIPE
        const ssize_t n = ::write(fd, text.data() + at, std::min<std::size_t>(text.size() - at, PIPE_BUF));
        if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
        if (n > 0) at += static_cast<std::size_t>(n);
    }
    return true;
}

bool LogQueue::State::Write(const std::string& text) {
    if (out == nullptr) return WriteFd(text);
    *out << text << std::flush;
    return static_cast<bool>(*out);
}

void LogQueue::State::Run() {
    std::vector<Entry> batch;
    for (;;) {
        uint64_t tailDrops = 0;
        bool last = false;
        if (Take(batch, tailDrops, last) && !Write(Text(batch, tailDrops))) {
            dropped += batch.size();  // the notices' counts are in already
        }
        if (last) break;
        if (options.tick) options.tick();
    }
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
    finishedWake.notify_all();
}

// The writer takes no signal: the threads that wait for them get them all.
void StartWriter(std::shared_ptr<LogQueue::State> state) {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    std::thread([state = std::move(state)] { state->Run(); }).detach();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

LogQueue::LogQueue(int fd, Options options) : state_(std::make_shared<State>(fd, nullptr, std::move(options))) {
    StartWriter(state_);
}

LogQueue::LogQueue(std::ostream& out, Options options) : state_(std::make_shared<State>(-1, &out, std::move(options))) {
    StartWriter(state_);
}

LogQueue::~LogQueue() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    state_->stopBy = Clock::now() + state_->options.drainOnStop;
    state_->wake.notify_all();
    state_->finishedWake.wait_until(lock, state_->stopBy + kDetachAfter, [this] { return state_->finished; });
}

void LogQueue::Push(std::string line) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->queue.size() >= state_->options.capacity) {
            ++state_->pendingDrops;
            ++state_->dropped;
            return;
        }
        state_->queue.push_back(Entry{std::move(line), std::exchange(state_->pendingDrops, 0)});
    }
    state_->wake.notify_one();
}

uint64_t LogQueue::Dropped() const { return state_->dropped.load(); }

}  // namespace Http
