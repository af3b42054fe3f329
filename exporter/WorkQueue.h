// A fixed set of threads that run posted tasks in order of posting.
//
// Post never blocks and never runs the task on the caller's thread; the
// destructor runs what was posted before it, then joins the threads. A task
// that throws ends nothing but itself. REQUIRES: threads >= 1; Post is not
// called during or after destruction.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Exporter {

class WorkQueue {
public:
    explicit WorkQueue(unsigned threads);
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    void Post(std::function<void()> task);

private:
    void Work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace Exporter
