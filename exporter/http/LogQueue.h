// Log lines handed to one writer thread through a bounded queue, so that the threads that log
// (the server's I/O thread above all) never wait for whoever reads the log.
//
// Push never blocks on the reader: it takes a mutex the writer holds only to take the queue. When
// `capacity` lines wait, the line is dropped and counted (Dropped); once a later line is written, or
// the writer finds the queue empty, the `dropNotice` line says how many were dropped at that place.
//
// The writer: on a descriptor (not owned), it waits for the descriptor to take bytes with poll
// (in steps of at most 50 ms) and writes at most PIPE_BUF bytes at a time, so that it is never
// held in write by a stalled pipe and sees the destructor's request at once; on a stream it writes
// as the stream does (for tests: a stream may block the writer, never Push). It calls `tick`
// about every `tickEvery` while the queue is quiet or written, never after the destructor began.
// A failed write drops its lines (counted). The writer blocks every signal.
//
// The destructor writes what waits for at most `drainOnStop`, then returns: a writer still held
// by a stream after a further moment is detached (it touches nothing of the queue's owner again,
// and the process may exit under it). `dropNotice` must therefore own what it uses.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace Http {

class LogQueue {
public:
    struct Options {
        std::size_t capacity = 1024;                        // lines waiting at most
        std::chrono::milliseconds drainOnStop{100};         // the destructor's wait for the lines left
        std::function<std::string(uint64_t)> dropNotice;    // the line (no newline) for N dropped lines
        std::function<void()> tick;                         // may be empty; may Push
        std::chrono::milliseconds tickEvery{250};
    };

    LogQueue(int fd, Options options);
    LogQueue(std::ostream& out, Options options);
    ~LogQueue();
    LogQueue(const LogQueue&) = delete;
    LogQueue& operator=(const LogQueue&) = delete;

    // `line` without its newline. Thread-safe.
    void Push(std::string line);
    // Lines dropped so far: the queue was full or the write failed. Thread-safe.
    uint64_t Dropped() const;

    struct State;

private:
    std::shared_ptr<State> state_;  // shared with the writer, which may outlive the queue
};

}  // namespace Http
