// Kernel crossings for the benchmarks: a record source that wraps another one (the in-memory
// tree) and makes every operation that reaches the kernel on a host cost what entering the kernel
// costs, so that readers are compared as they would be on a host.
//
// Every Bind, List and Get that the wrapped source completes (it returned, not threw) makes one
// crossing, counted by Crossings(); AddInstancePath and SetInstance only build the accessor's path
// and make none. A crossing is, by the cost given at construction:
// - kSystemCall (0): one pread of the operation's bytes from a file in memory (Bind 8 bytes, a
//   List the listed keys' bytes, a Get the size asked) into a scratch buffer of the thread: a real
//   system call that moves as many bytes as the kernel would hand out;
// - a positive number of microseconds: a loop on the CPU calibrated once per process to take that
//   long in the thread's CPU time (no system call), so that a run can set the price of one
//   crossing.
// Results, messages and exceptions are the wrapped source's, unchanged.
// Threads: any number of accessors may call at once (the count is atomic, the scratch buffers per
// thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TarnCtl/SysinfoBackend.h"

namespace Bench {

class CrossingBackend final : public TarnCtl::Util::Sysinfo::Backend {
public:
    static constexpr double kSystemCall = 0;

    // THROWS std::invalid_argument for a null source or a negative cost; std::runtime_error when
    // the file in memory cannot be made.
    CrossingBackend(std::shared_ptr<const TarnCtl::Util::Sysinfo::Backend> source, double microsPerCrossing);
    ~CrossingBackend() override;
    CrossingBackend(const CrossingBackend&) = delete;
    CrossingBackend& operator=(const CrossingBackend&) = delete;

    double MicrosPerCrossing() const noexcept { return micros_; }
    // What one crossing costs now, in the thread's CPU time: the fastest of a few timed runs of
    // crossings moving no bytes (not counted). THROWS what a crossing throws.
    double MeasuredMicrosPerCrossing() const;
    uint64_t Crossings() const noexcept { return crossings_.load(std::memory_order_relaxed); }

    void Bind(unsigned node) const override;
    void AddInstancePath(unsigned node, const Key* path, unsigned count) const override;
    void SetInstance(unsigned node, const Key& key, const Key* path, unsigned count) const override;
    void List(unsigned node, const Key* path, unsigned count, std::vector<std::string>& out) const override;
    void List(unsigned node, const Key* path, unsigned count, std::vector<unsigned long long>& out) const override;
    void Get(unsigned node, const Key* path, unsigned count, void* buffer, unsigned size) const override;

private:
    // One crossing that moves `bytes` bytes, counted. THROWS std::runtime_error on a failed read.
    void Cross(std::size_t bytes) const;
    // What a crossing costs, not counted (the measurement's own crossings).
    void Move(std::size_t bytes) const;

    std::shared_ptr<const TarnCtl::Util::Sysinfo::Backend> source_;
    double micros_;
    uint64_t spinLoops_ = 0;
    int fd_ = -1;
    std::size_t fileBytes_ = 0;
    mutable std::atomic<uint64_t> crossings_{0};
};

}  // namespace Bench
