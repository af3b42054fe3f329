// Collections of every stat of the host, collector by collector, and the sharing of one
// collection among the scrapes that arrive while it runs.
//
// A host collector is one read node of the catalogue (one stat set, or a stat without a set),
// named after its stat set node of the schema ("virtualDiskThroughputSetXvDisk"). CollectOne asks
// the library for every instance of the collector's stats in one GetStatValues call (VM levels
// expanded from the host's objects of the collection, as the tool does) and writes the values through the naming
// table. A collector fails when the library logs a warning or an error during its call (and the
// host's changing does not explain it, see CollectOne) or the call throws anything but
// std::bad_alloc; its series are then left out and the others go on.
//
// SharedCollection runs one collection at a time on a worker thread of its own: it takes the
// host's objects once (`begin`, after the `always` collectors below), runs every other step on
// them and closes the body with the trailer written from them. A scrape starts one, or joins the one running, and waits for it
// until the scrape's deadline; then it takes what is done (with the trailer of the last collection
// that took the host's objects, when this one has not yet): collectors not finished by then count
// as failed for that scrape. The collection itself starts no collector after the latest deadline
// of the scrapes waiting for it, so that the host's work is bounded by its scrapers' timeouts;
// but the first `always` collectors (the cheap host-wide ones, which need no host objects) run
// first, before the host's objects are taken, with none, and whatever the deadline; every scrape
// waits for them, so that the host's own values are in every answer.
// Threads: CollectOne is not reentrant (it counts the library's messages process-wide); it runs on
// the worker only. SharedCollection::Get may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/HostObjects.h"
#include "client/StatNames.h"
#include "tarnstats/KELStats.h"

namespace Exporter {

using Clock = std::chrono::steady_clock;

struct CollectorDef {
    std::string name;
    unsigned node;
    std::vector<long> statIds;
    bool hostWide = false;  // every stat is the host's own: a few values, whatever the VMs
    int rank = 0;           // 0 host-wide, 1 physical devices, 2 VMs and their devices
};

// Every collector: the host-wide ones first, then those of physical devices (LUNs, adapters,
// paths, pNICs), then those of VMs and their devices; in order of first stat id within each.
const std::vector<CollectorDef>& Collectors();

struct CollectorResult {
    std::string name;
    bool success = false;
    double seconds = 0;
    std::string text;  // the collector's families, exposition text
    // Values left out because the host changed under the collection: library reads that failed
    // because their instance vanished (the collector was read again), and values whose world,
    // world group or vNIC port passed to another VM meanwhile.
    uint64_t vanished = 0;
    uint64_t changed = 0;
};

// What one scrape gets: every collector's outcome, and the body of the stat families.
struct Collection {
    std::string body;
    std::vector<CollectorResult> collectors;
    std::vector<std::size_t> ends;  // where collector i's text ends in `body` (it starts at the end before)
    // Every collection's CollectorResult::vanished and ::changed so far, summed.
    uint64_t vanished = 0;
    uint64_t changed = 0;
};

// A second look at the host within a collection: null when its VMs, worlds, world groups and vNIC
// ports are still as in `since` (HostSource::Unchanged), else its VMs and vNIC ports now.
using LookAgain = std::function<std::shared_ptr<const Client::HostObjects>(const Client::HostObjects& since)>;

// Counts the library's messages at levels 4 and 8 (failures) while installed as the logging
// service's sink, and passes every message on to `forward` (may be empty).
class LibraryMessages {
public:
    using Forward = std::function<void(const std::string& logger, uint32_t level, const std::string& text)>;
    explicit LibraryMessages(Forward forward);
    ~LibraryMessages();
    LibraryMessages(const LibraryMessages&) = delete;
    LibraryMessages& operator=(const LibraryMessages&) = delete;
    uint64_t Failures() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The host may change while it is read. When the library logs failures, the collector is read
// again (the library lists afresh), and once more without the vNIC ports that a second look
// (`now`) no longer finds; a read without failures then counts the first read's failures as
// vanished and succeeds. After a VM collector's reads (rank 2) `now` looks again: the values of a
// world, world group or vNIC port whose owner changed since `host` are left out (counted as
// changed). `now` may be empty: no second look then.
// REQUIRES: `messages` is installed.
// THROWS std::bad_alloc only; every other failure is a failed collector.
CollectorResult CollectOne(StatsRegistry::KELStats& stats, const Client::StatNames& statNames,
                           const Client::HostObjects& host, const LibraryMessages& messages, const CollectorDef& collector,
                           const LookAgain& now = {});

class SharedCollection {
public:
    // `begin` gives the host's objects for one collection (never null); `step(i, host)` collects
    // collector i of `names`; `trailer(host)` closes every body of the collection (the VM info).
    using Begin = std::function<std::shared_ptr<const Client::HostObjects>()>;
    using Step = std::function<CollectorResult(std::size_t collector, const Client::HostObjects& host)>;
    using Trailer = std::function<std::string(const Client::HostObjects& host)>;
    SharedCollection(std::vector<std::string> names, Begin begin, Step step, Trailer trailer, std::size_t always = 0);
    // Waits for a running collection to stop (at its deadline at the latest).
    ~SharedCollection();
    SharedCollection(const SharedCollection&) = delete;
    SharedCollection& operator=(const SharedCollection&) = delete;

    // Joins the running collection or starts one, and returns what it holds when it ends or at
    // `deadline` (once the first `always` collectors are done), whichever comes first. Never null.
    std::shared_ptr<const Collection> Get(Clock::time_point deadline);
    uint64_t Count() const;  // collections started so far

private:
    struct Run;
    void Work(std::shared_ptr<Run> run);

    const std::vector<std::string> names_;
    const std::size_t always_;
    const Begin begin_;
    const Step step_;
    const Trailer trailer_;
    std::string lastTrailer_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<Run> run_;
    std::thread worker_;
    uint64_t count_ = 0;
    uint64_t droppedVanished_ = 0, droppedChanged_ = 0;  // CollectorResult::vanished and ::changed, summed
};

}  // namespace Exporter
