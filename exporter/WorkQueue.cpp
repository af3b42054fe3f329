/*
 * Runs posted tasks on a fixed pool of threads that take them from one deque under mutex_, woken
 * through ready_.
 */
#include "exporter/WorkQueue.h"

#include <utility>

namespace Exporter {

WorkQueue::WorkQueue(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

WorkQueue::~WorkQueue() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkQueue::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void WorkQueue::Work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            // The queue can be empty here only when stopping_ is set, so a thread exits only after
            // the queue drains and every posted task has run.
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Swallowing the exception keeps the worker thread alive for later tasks.
        try {
            task();
        } catch (...) {  // the task's Responder, dropped unanswered, answers 500
        }
    }
}

}  // namespace Exporter
