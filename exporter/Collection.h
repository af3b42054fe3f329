// One collection of every stat of the host, collector by collector, and the sharing of one
// collection among the scrapes that arrive while it runs.
//
// A collector is one read node of the catalogue (one stat set, or a stat without a set), named
// after its stat set node of the schema ("virtualDiskThroughputSetXvDisk"). Collect asks the
// library for every instance of the collector's stats in one GetStatValues call (VM moid levels
// expanded from what the host knows, as the tool does) and writes the values through the naming
// table. A collector fails when the library logs a warning or an error during its call or the call
// throws; its series are then left out and the others go on. Collectors not started before the
// deadline fail without being asked.
//
// SharedCollection runs at most one collection at a time: a scrape that arrives while one runs
// waits for it (until its own deadline) and takes its result instead of starting another.
// Threads: Collect is not reentrant (it counts the library's messages process-wide); use it
// through one SharedCollection. SharedCollection::Get may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/Host.h"
#include "tarnstats/KELStats.h"
#include "tools/StatNames.h"

namespace Exporter {

using Clock = std::chrono::steady_clock;

struct CollectorDef {
    std::string name;
    unsigned node;
    std::vector<long> statIds;
};

// Every collector, in order of its first stat id.
const std::vector<CollectorDef>& Collectors();

struct CollectorResult {
    std::string name;
    bool success = false;
    double seconds = 0;
};

struct Collection {
    std::string body;  // the stat families and tarnstats_vm_info, exposition text
    std::vector<CollectorResult> collectors;
};

// Counts the library's messages at levels 4 and 8 (failures) while installed as the logging
// service's sink, and passes every message on to `forward` (may be empty).
class LibraryMessages {
public:
    explicit LibraryMessages(std::function<void(const std::string& logger, uint32_t level, const std::string& text)> forward);
    ~LibraryMessages();
    LibraryMessages(const LibraryMessages&) = delete;
    LibraryMessages& operator=(const LibraryMessages&) = delete;
    uint64_t Failures() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// REQUIRES: the host's tree is installed; `messages` is installed.
// THROWS std::bad_alloc only; every other failure is a failed collector.
Collection Collect(StatsRegistry::KELStats& stats, const Tool::StatNames& statNames, const Sim::Host& host,
                   const LibraryMessages& messages, Clock::time_point deadline);

class SharedCollection {
public:
    using Function = std::function<Collection(Clock::time_point deadline)>;
    explicit SharedCollection(Function collect) : collect_(std::move(collect)) {}

    // The result of the collection running now or of one started by this call; null when the
    // deadline passed while waiting for another scrape's collection.
    std::shared_ptr<const Collection> Get(Clock::time_point deadline);
    uint64_t Count() const;  // collections run so far

private:
    Function collect_;
    mutable std::mutex mutex_;
    std::condition_variable done_;
    bool running_ = false;
    uint64_t generation_ = 0;  // collections finished
    std::shared_ptr<const Collection> last_;
};

}  // namespace Exporter
