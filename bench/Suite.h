// The benchmark suite: scenarios, the readers measured on them, the check that the readers agree,
// and the figures each measurement leaves behind for the summary.
//
// Variants: the floor and the naive reader (Baselines.h); "objects", which only builds and frees
// the library's result objects for the same values (StatInstanceValue, StatInstance and its
// instance texts, into a list reserved as the library reserves it, in the library's order of
// allocations), the cost any implementation of the interface pays on top of the floor; and the
// library's GetStatValues (or GetStatsList).
//
// A Scenario names a host and a request list. Before its first measurement it is prepared once:
// the host's tree is built (or reused), the requests made, the readers built, and each reader run
// once on freshly reset tree counters. Preparation fails (and every benchmark of the scenario is
// skipped with the reason) unless
// - the floor made exactly the library's accessor calls, node by node (binds, listings, reads),
//   and found the same values;
// - the naive reader produced the library's results (as a multiset of stat, instance, value).
// Preparation also records the values per call, the distinct (node, instance path) pairs among the
// results, and per reader its accessor calls, record reads per distinct path and (on a crossing
// scenario) kernel crossings per value. A crossing scenario measures on its host's tree behind a
// CrossingBackend (CrossingBackend.h: every bind, listing and read makes one crossing, a system
// call or a calibrated cost); every other scenario on the tree itself. Preparation checks the
// readers on the tree as the scenario measures it.
//
// Measure runs one benchmark: the timed loop (one call per iteration, results freed inside the
// iteration; it keeps the CPU time per call of the fastest batch of calls lasting at least 2 ms,
// the figure least disturbed by other work on a shared machine, while Google Benchmark's own
// columns keep the loop's mean), then one extra call inside an AllocWindow for the heap figures.
// The library's benchmark then measures the four variants interleaved: rounds of one batch of each
// (at least 5 rounds and 1 s of CPU time), keeping each variant's fastest batch, so that load from
// elsewhere falls on all of them alike; its ratio counters and the summary use these figures.
// Counters: values, paths, t_per_value (seconds), allocs_per_value, peak_KiB, reads_per_path,
// crossings_per_value (crossing scenarios); for the library also x_floor (library / floor), x_naive (naive / library) and x_bound
// (library / (floor + objects)), and each variant's time per value in the interleaved rounds
// (t_floor_interleaved, t_naive_interleaved, t_objects_interleaved, t_library_interleaved).
// Not thread-safe: the suite runs on one thread.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "bench/AllocCounter.h"
#include "bench/Baselines.h"
#include "bench/CrossingBackend.h"
#include "bench/Scenarios.h"

namespace Bench {

enum Variant : unsigned { kFloor = 0, kNaive = 1, kObjects = 2, kLibrary = 3, kVariants = 4 };

struct ResultRecord {
    long statId = 0;
    std::vector<std::string> instances;
    int64_t value = 0;
};

struct Scenario {
    std::string name;        // e.g. "Scale1024/FullScrape", "Crossing/Scale1024/FullScrape"
    unsigned vms = 0;        // 0: the small host
    bool statsList = false;  // GetStatsList instead of GetStatValues
    bool crossing = false;   // the host's tree behind a CrossingBackend
    double crossingMicros = CrossingBackend::kSystemCall;  // its cost of one crossing
    double measuredCrossingMicros = 0;  // what one crossing took, measured after the interleaved rounds
    std::function<Requests(const Sim::Host&)> make;

    // Filled by preparation.
    bool prepared = false;
    std::string error;
    const Fixture* fixture = nullptr;
    std::shared_ptr<CrossingBackend> crossingBackend;  // made by preparation for a crossing scenario
    Requests requests;
    std::unique_ptr<FloorReader> floor;
    std::unique_ptr<NaiveReader> naive;
    std::vector<ResultRecord> results;  // the library's, in its order
    uint64_t values = 0;
    uint64_t paths = 0;
    uint64_t accessorCalls[kVariants] = {0, 0, 0, 0};  // binds + listings + reads, one call
    double readsPerPath[kVariants] = {0, 0, 0, 0};
    double crossingsPerValue[kVariants] = {0, 0, 0, 0};  // crossings of one call, per value

    // Filled by measurement; a negative time: not measured in this run.
    double loopSeconds[kVariants] = {-1, -1, -1, -1};         // per call, own loop
    double interleavedSeconds[kVariants] = {-1, -1, -1, -1};  // per call, interleaved rounds
    HeapFigures heap[kVariants];

    // The best figure per call: interleaved when measured, else the variant's own loop.
    double Seconds(Variant v) const { return interleavedSeconds[v] > 0 ? interleavedSeconds[v] : loopSeconds[v]; }
};

const char* VariantName(Variant v);

// The scenarios in registration order.
std::vector<std::unique_ptr<Scenario>> MakeScenarios();

void Measure(benchmark::State& state, Scenario& scenario, Variant variant);

// Markdown table of everything measured, then the targets with their figures.
void PrintSummary(std::ostream& out, const std::vector<std::unique_ptr<Scenario>>& scenarios);

}  // namespace Bench
