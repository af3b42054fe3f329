/*
 * Wraps another record source and charges a simulated kernel crossing after each Bind, List and
 * Get the wrapped source completes. A positive cost per crossing is turned into a spin-loop count
 * in the constructor, using a loops-per-microsecond rate calibrated once per process. A zero cost
 * makes the constructor create a 1 MiB in-memory file, and each crossing becomes a pread from it.
 * Cross counts a crossing and then calls Move. Move does the work and is shared with
 * MeasuredMicrosPerCrossing, whose own crossings stay uncounted.
 */
#include "bench/CrossingBackend.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace Bench {

namespace {

// The file holds this many bytes; a larger operation reads them over again.
constexpr std::size_t kFileBytes = std::size_t{1} << 20;

// Reads errno, so it must be called right after the failing system call, before anything else can
// overwrite it.
[[noreturn]] void Failed(const char* what) {
    throw std::runtime_error(std::string("kernel crossing: ") + what + ": " + std::strerror(errno));
}

// The empty volatile asm and noinline keep the compiler from removing or collapsing the loop, so
// its cost grows with the loop count.
__attribute__((noinline)) void Spin(uint64_t loops) noexcept {
    for (uint64_t i = 0; i < loops; ++i) __asm__ volatile("");
}

double ThreadCpuMicros() noexcept {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) * 1e-3;
}

// Loops of Spin per microsecond of this thread's CPU time (the time the benchmarks measure, so
// that time the thread spends preempted by other work on a loaded machine does not count): the
// fastest of a few timed runs, measured once per process.
double LoopsPerMicro() {
    // The static local runs the calibration only once, on first use, even when several threads
    // reach it.
    static const double rate = [] {
        constexpr uint64_t kLoops = uint64_t{1} << 22;
        double best = 0;
        for (int trial = 0; trial < 7; ++trial) {
            const double t0 = ThreadCpuMicros();
            Spin(kLoops);
            const double took = ThreadCpuMicros() - t0;
            // A trial that took no measurable time is skipped. If every trial is skipped, the rate
            // stays 0 and so does spinLoops_.
            if (took > 0 && static_cast<double>(kLoops) / took > best) best = static_cast<double>(kLoops) / took;
        }
        return best;
    }();
    return rate;
}

}  // namespace

CrossingBackend::CrossingBackend(std::shared_ptr<const TarnCtl::Util::Sysinfo::Backend> source,
                                 double microsPerCrossing)
    : source_(std::move(source)), micros_(microsPerCrossing) {
    if (!source_) throw std::invalid_argument("kernel crossing: no record source");
    // Written as a negated comparison so that NaN is rejected along with negative costs.
    if (!(micros_ >= 0)) throw std::invalid_argument("kernel crossing: a negative cost");
    if (micros_ > 0) {
        // Rounds to the nearest loop count. For example, at 2097.152 loops per microsecond, 0.5 µs
        // gives 1048.576 + 0.5, which becomes 1049 loops.
        spinLoops_ = static_cast<uint64_t>(micros_ * LoopsPerMicro() + 0.5);
        return;
    }
    int fd = memfd_create("sysinfo-crossing", MFD_CLOEXEC);
    if (fd < 0) fd = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);  // kernels or emulators without memfd
    if (fd < 0) Failed("no file");
    fd_ = fd;
    // The destructor does not run when a constructor throws, so the descriptor is closed here
    // before Failed throws.
    if (ftruncate(fd_, static_cast<off_t>(kFileBytes)) != 0) {
        close(fd_);
        Failed("sizing the file");
    }
    fileBytes_ = kFileBytes;
}

double CrossingBackend::MeasuredMicrosPerCrossing() const {
    constexpr int kCrossings = 1000;
    double best = -1;
    for (int trial = 0; trial < 5; ++trial) {
        const double t0 = ThreadCpuMicros();
        // Move(0) still makes a real pread system call in file mode, or a full spin in spin mode.
        for (int i = 0; i < kCrossings; ++i) Move(0);
        const double took = (ThreadCpuMicros() - t0) / kCrossings;
        if (best < 0 || took < best) best = took;
    }
    return best;
}

CrossingBackend::~CrossingBackend() {
    if (fd_ >= 0) close(fd_);
}

void CrossingBackend::Cross(std::size_t bytes) const {
    crossings_.fetch_add(1, std::memory_order_relaxed);
    Move(bytes);
}

void CrossingBackend::Move(std::size_t bytes) const {
    if (micros_ > 0) {
        Spin(spinLoops_);
        return;
    }
    thread_local std::vector<char> scratch;
    // Reads are capped at the file's size, so a larger request moves at most kFileBytes bytes.
    const std::size_t n = bytes < fileBytes_ ? bytes : fileBytes_;
    if (scratch.size() < n) scratch.resize(n);
    ssize_t got;
    do {
        got = pread(fd_, scratch.data(), n, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0 || static_cast<std::size_t>(got) != n) Failed("read");
}

void CrossingBackend::Bind(unsigned node) const {
    source_->Bind(node);
    Cross(8);  // the node's descriptor
}

void CrossingBackend::AddInstancePath(unsigned node, const Key* path, unsigned count) const {
    source_->AddInstancePath(node, path, count);
}

void CrossingBackend::SetInstance(unsigned node, const Key& key, const Key* path, unsigned count) const {
    source_->SetInstance(node, key, path, count);
}

void CrossingBackend::List(unsigned node, const Key* path, unsigned count, std::vector<std::string>& out) const {
    source_->List(node, path, count, out);
    std::size_t bytes = 0;
    for (const std::string& name : out) bytes += name.size();
    // The crossing is charged only after the wrapped source returns, so a throwing listing is
    // neither timed nor counted.
    Cross(bytes);
}

void CrossingBackend::List(unsigned node, const Key* path, unsigned count,
                           std::vector<unsigned long long>& out) const {
    source_->List(node, path, count, out);
    Cross(out.size() * sizeof(unsigned long long));
}

void CrossingBackend::Get(unsigned node, const Key* path, unsigned count, void* buffer, unsigned size) const {
    source_->Get(node, path, count, buffer, size);
    Cross(size);
}

}  // namespace Bench
