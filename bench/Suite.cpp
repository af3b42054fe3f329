/*
 * Prepares, checks and times the benchmark scenarios. Measure prepares a scenario on its first
 * call. Prepare installs the tree, or a CrossingBackend around it, as the sysinfo source, and
 * makes the requests and both readers. It then runs the library, the floor and the naive reader in
 * that order on reset counters, storing figures or an error in the Scenario. Measure times one
 * variant in doubling batches and takes heap figures from one more call. In the library's
 * benchmark it also runs Interleave, which needs the other variants' loop times from earlier
 * Measure calls; all readers share the one KELStats from Stats().
 */
#include "bench/Suite.h"

#include <time.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "sim/Tree.h"
#include "tarnstats/KELStats.h"
#include "tarnstats/StatCatalogue.h"

namespace Bench {
namespace {

using StatsRegistry::StatDef;
using StatsRegistry::StatInstance;
using StatsRegistry::StatInstanceValue;
using Values = Plinth::RefVector<StatInstanceValue>;
using Counters = std::vector<Sim::Counters>;

// A batch shorter than this is never used as a timing: Measure doubles its batch instead, and
// Interleave sizes each batch from the loop time to exceed it.
constexpr double kMinBatch = 2e-3;          // seconds of CPU time a timed batch lasts at least
constexpr double kInterleaveSeconds = 1.0;  // CPU time the interleaved rounds take at least
constexpr unsigned kMinRounds = 5;

// Made by the library's factory on first call and kept for the whole process, so every scenario
// and variant uses the same object.
StatsRegistry::KELStats& Stats() {
    static Plinth::Ref<StatsRegistry::KELStats> stats = [] {
        Plinth::Ref<StatsRegistry::KELStats> made;
        StatsRegistry::KELStatsFactory::GetKELStats(made);
        return made;
    }();
    return *stats;
}

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

Counters Snapshot(const Sim::Tree& tree) {
    Counters all(tree.NodeCount());
    for (unsigned node = 0; node < all.size(); ++node) all[node] = tree.NodeCounters(node);
    return all;
}

uint64_t AccessorCalls(const Counters& counters) {
    uint64_t calls = 0;
    for (const auto& c : counters) calls += c.binds + c.lists + c.gets;
    return calls;
}

// Record reads at the stats' read nodes.
uint64_t StatReads(const Counters& counters) {
    // statIdMap gives each stat's read node; the set counts a node shared by several stats only
    // once.
    const std::set<unsigned> nodes(statIdMap, statIdMap + statIdMax);
    uint64_t reads = 0;
    for (unsigned node : nodes) reads += counters[node].gets;
    return reads;
}

std::string CountersText(const Sim::Counters& c) {
    return std::to_string(c.binds) + "/" + std::to_string(c.lists) + "/" + std::to_string(c.gets);
}

// The first node whose counters differ, as text; empty when all agree.
std::string CounterDifference(const Counters& library, const Counters& floor) {
    for (unsigned node = 0; node < library.size(); ++node) {
        const auto& a = library[node];
        const auto& b = floor[node];
        if (a.binds != b.binds || a.lists != b.lists || a.gets != b.gets) {
            return "node " + std::to_string(node) + ": library binds/lists/gets " + CountersText(a) + ", floor " +
                   CountersText(b);
        }
    }
    return {};
}

// Makes the scenario's tree, behind its crossings if it has them, what every accessor reads.
void InstallSource(const Scenario& s) {
    // Measure calls this again before each benchmark because the previous benchmark may have
    // installed another scenario's source.
    if (s.crossingBackend) {
        TarnCtl::Util::Sysinfo::Backend::Install(s.crossingBackend);
    } else {
        Sim::Install(s.fixture->tree);
    }
}

void Prepare(Scenario& s) {
    // Set before any work, so a failed preparation is not retried: the error stays and every later
    // Measure of the scenario skips with it.
    s.prepared = true;
    try {
        StatsRegistry::KELStats::EnsureCodeCaches();
        if (s.statsList) {
            Plinth::RefVector<StatDef> defs;
            Stats().GetStatsList(defs);
            // A stats-list scenario only needs its value count, the number of definitions; it has
            // no host, tree or readers.
            s.values = defs.size();
            return;
        }
        s.fixture = &HostFixture(s.vms);
        Sim::Tree& tree = *s.fixture->tree;
        if (s.crossing) s.crossingBackend = std::make_shared<CrossingBackend>(s.fixture->tree, s.crossingMicros);
        InstallSource(s);
        s.requests = s.make(s.fixture->host);
        s.floor = std::make_unique<FloorReader>(s.requests);
        s.naive = std::make_unique<NaiveReader>(s.requests);

        tree.ResetCounters();
        const CrossingBackend* backend = s.crossingBackend.get();
        auto madeSoFar = [backend] { return backend == nullptr ? uint64_t{0} : backend->Crossings(); };
        uint64_t crossings = madeSoFar();
        // Crossings since the previous call. With the counter at 100 before the library call and
        // 340 after, it returns 240 and moves the mark to 340; without a backend it always returns
        // 0.
        auto crossed = [&madeSoFar, &crossings] {
            const uint64_t now = madeSoFar();
            const uint64_t made = now - crossings;
            crossings = now;
            return static_cast<double>(made);
        };
        Values values;
        Stats().GetStatValues(s.requests, values);
        const double libraryCrossings = crossed();
        const Counters library = Snapshot(tree);
        // Distinct (read node, instance texts) pairs: two stats read at the same node with the
        // same texts count once.
        std::set<std::pair<unsigned, std::vector<std::string>>> paths;
        uint64_t sum = 0;
        for (const auto& v : values) {
            const StatInstance& inst = *v->statInstance;
            s.results.push_back(ResultRecord{inst.statId, inst.attrInstances, v->value});
            paths.emplace(statIdMap[inst.statId], inst.attrInstances);
            // The sum serves only as a checksum, compared for equality with the floor's total.
            sum += static_cast<uint64_t>(v->value);
        }
        s.values = values.size();
        s.paths = paths.size();
        // Every per-value and per-path figure below divides by the value count, and one value
        // means at least one path, so this check keeps those divisions off zero.
        if (s.values == 0) throw std::runtime_error("the library found no value");

        tree.ResetCounters();
        // Moves the mark to now, so the floor's count starts with its own run.
        crossed();
        const FloorTotals totals = s.floor->Run();
        const double floorCrossings = crossed();
        const Counters floor = Snapshot(tree);
        const std::string difference = CounterDifference(library, floor);
        // The floor must match the library node by node in binds, listings and reads, and then in
        // value count and sum.
        if (!difference.empty()) throw std::runtime_error("floor and library make different accessor calls: " + difference);
        if (totals.values != s.values || totals.valueSum != sum) throw std::runtime_error("the floor found other values");

        tree.ResetCounters();
        std::vector<NaiveValue> naive;
        // The naive reader's counters are recorded below but not compared with the library's; only
        // its results must match.
        s.naive->Run(naive);
        const double naiveCrossings = crossed();
        const Counters naiveCounters = Snapshot(tree);
        using Result = std::tuple<long, std::vector<std::string>, int64_t>;
        std::vector<Result> expected, got;
        for (const auto& r : s.results) expected.emplace_back(r.statId, r.instances, r.value);
        for (auto& v : naive) got.emplace_back(v.statId, std::move(v.instances), v.value);
        // Sorting both lists compares them as multisets: order is free, but a duplicate or missing
        // value fails.
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        if (got != expected) throw std::runtime_error("the naive reader's results differ from the library's");

        const double distinct = static_cast<double>(s.paths);
        // For example, 300 record reads over 200 distinct paths give 1.5.
        s.readsPerPath[kLibrary] = static_cast<double>(StatReads(library)) / distinct;
        s.readsPerPath[kFloor] = static_cast<double>(StatReads(floor)) / distinct;
        s.readsPerPath[kNaive] = static_cast<double>(StatReads(naiveCounters)) / distinct;
        s.accessorCalls[kLibrary] = AccessorCalls(library);
        s.accessorCalls[kFloor] = AccessorCalls(floor);
        s.accessorCalls[kNaive] = AccessorCalls(naiveCounters);
        const double count = static_cast<double>(s.values);
        s.crossingsPerValue[kLibrary] = libraryCrossings / count;
        s.crossingsPerValue[kFloor] = floorCrossings / count;
        s.crossingsPerValue[kNaive] = naiveCrossings / count;
    } catch (const std::exception& e) {
        s.error = s.name + ": " + e.what();
    }
}

// The library's result objects for the scenario's values, built (in the library's order of
// allocations) and freed.
void BuildObjects(const Scenario& s) {
    // One StatInstanceValue and one StatInstance per library result, with a copy of its instance
    // texts and value. The list is reserved for one entry per request and freed on return;
    // DoNotOptimize keeps the work from being dropped.
    Values values;
    values.reserve(s.requests.size());
    for (const ResultRecord& r : s.results) {
        Plinth::Ref<StatInstanceValue> result(new StatInstanceValue);
        result->statInstance.Assign(new StatInstance);
        result->statInstance.Get()->statId = r.statId;
        result->statInstance.Get()->attrInstances = r.instances;
        result->value = r.value;
        values.push_back(std::move(result));
    }
    benchmark::DoNotOptimize(values.data());
}

// One call of the variant; everything it returns is freed before it ends.
void Once(Scenario& s, Variant variant) {
    // A stats-list scenario ignores the variant: each variant's call is GetStatsList.
    if (s.statsList) {
        Plinth::RefVector<StatDef> defs;
        Stats().GetStatsList(defs);
        benchmark::DoNotOptimize(defs.data());
        return;
    }
    switch (variant) {
        case kLibrary: {
            Values values;
            Stats().GetStatValues(s.requests, values);
            benchmark::DoNotOptimize(values.data());
            break;
        }
        case kFloor: {
            FloorTotals totals = s.floor->Run();
            benchmark::DoNotOptimize(totals);
            break;
        }
        case kNaive: {
            std::vector<NaiveValue> out;
            s.naive->Run(out);
            benchmark::DoNotOptimize(out.data());
            break;
        }
        case kObjects: BuildObjects(s); break;
        case kVariants: break;
    }
}

// The calls of the benchmark loop and of the interleaved rounds, kept out of line and apart
// (noipa also stops identical code folding), so that an instruction profile can collect exactly
// the timed calls: callgrind --toggle-collect='Bench::(anonymous namespace)::TimedCall*'.
__attribute__((noipa)) void TimedCall(Scenario& s, Variant variant) { Once(s, variant); }
__attribute__((noipa)) void RoundCall(Scenario& s, Variant variant) { Once(s, variant); }

void Interleave(Scenario& s) {
    const Variant order[] = {kFloor, kNaive, kObjects, kLibrary};
    uint64_t batch[kVariants] = {1, 1, 1, 1};
    for (Variant v : order) {
        // An unmeasured variant leaves interleavedSeconds at -1 for all four, so Seconds falls
        // back to the loop times.
        if (s.loopSeconds[v] <= 0) return;  // a variant was filtered out of this run
        // Enough calls to outlast kMinBatch: a loop time of 0.3 ms gives 2e-3 / 3e-4 = 6.67,
        // truncated to 6, plus 1, so 7 calls per batch.
        batch[v] = std::max<uint64_t>(1, static_cast<uint64_t>(kMinBatch / s.loopSeconds[v]) + 1);
    }
    double best[kVariants] = {-1, -1, -1, -1};
    const double start = CpuSeconds();
    for (unsigned round = 0; round < kMinRounds || CpuSeconds() - start < kInterleaveSeconds; ++round) {
        for (Variant v : order) {
            const double t0 = CpuSeconds();
            for (uint64_t i = 0; i < batch[v]; ++i) RoundCall(s, v);
            const double perCall = (CpuSeconds() - t0) / static_cast<double>(batch[v]);
            if (best[v] < 0 || perCall < best[v]) best[v] = perCall;
        }
    }
    for (Variant v : order) s.interleavedSeconds[v] = best[v];
    if (s.crossingBackend) s.measuredCrossingMicros = s.crossingBackend->MeasuredMicrosPerCrossing();
}

}  // namespace

const char* VariantName(Variant v) {
    switch (v) {
        case kFloor: return "floor";
        case kNaive: return "naive";
        case kObjects: return "objects";
        case kLibrary: return "library";
        case kVariants: break;
    }
    return "?";
}

std::vector<std::unique_ptr<Scenario>> MakeScenarios() {
    std::vector<std::unique_ptr<Scenario>> all;
    auto add = [&](std::string name, unsigned vms, std::function<Requests(const Sim::Host&)> make) {
        auto s = std::make_unique<Scenario>();
        s->name = std::move(name);
        s->vms = vms;
        s->make = std::move(make);
        all.push_back(std::move(s));
    };
    auto hostWide = [](const Sim::Host&) { return HostWideRequests(); };
    // The middle VM, index 512 of 1024; relies on the host having at least one VM.
    auto oneVm = [](const Sim::Host& host) { return OneVmRequests(host, host.vms.size() / 2); };

    // Added first and without add, since it has no VM count or request builder.
    auto list = std::make_unique<Scenario>();
    list->name = "GetStatsList";
    list->statsList = true;
    all.push_back(std::move(list));

    add("Small/HostWide", 0, hostWide);
    add("Small/OneVm", 0, oneVm);
    add("Small/FullScrape", 0, FullScrapeRequests);
    add("Small/NamedDisks", 0, NamedDiskRequests);
    add("Scale64/FullScrape", 64, FullScrapeRequests);
    add("Scale256/FullScrape", 256, FullScrapeRequests);
    add("Scale1024/FullScrape", 1024, FullScrapeRequests);
    add("Scale1024/HostWide", 1024, hostWide);
    add("Scale1024/OneVm", 1024, oneVm);
    add("Scale1024/NamedDisks", 1024, NamedDiskRequests);

    // The same on trees whose every accessor operation makes a system call.
    const size_t plain = all.size();
    // Copies each plain scenario of that name, with its VM count and request builder, as a
    // crossing one. The loop stops at plain, the count before any copies, so copies are not copied
    // again, and all.back() is the scenario add just appended.
    auto addCrossing = [&](const std::string& prefix, const char* name, double micros) {
        for (size_t i = 0; i < plain; ++i) {
            if (all[i]->name != name) continue;
            add(prefix + name, all[i]->vms, all[i]->make);
            all.back()->crossing = true;
            all.back()->crossingMicros = micros;
        }
    };
    for (const char* name : {"Small/FullScrape", "Scale64/FullScrape", "Scale256/FullScrape", "Scale1024/FullScrape",
                             "Scale1024/NamedDisks"}) {
        // Five scenarios priced at one real system call per crossing.
        addCrossing("Crossing/", name, CrossingBackend::kSystemCall);
    }
    // The full scrape at a set price of one crossing: of 1024 VMs, and of the sample host, whose
    // tree and results fit in the caches.
    for (const char* micros : {"0.5", "1", "2", "4", "8"}) {
        for (const char* name : {"Small/FullScrape", "Scale1024/FullScrape"}) {
            // Ten scenarios named like Crossing0.5us/Small/FullScrape, the price parsed from the
            // same text as the name.
            addCrossing(std::string("Crossing") + micros + "us/", name, std::stod(micros));
        }
    }
    return all;
}

void Measure(benchmark::State& state, Scenario& s, Variant variant) {
    if (!s.prepared) Prepare(s);
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    if (s.fixture != nullptr) InstallSource(s);
    // Batches of calls, each twice as long as the last until one lasts kMinBatch; the fastest
    // such batch gives the time per call, or the loop's mean when no batch got there.
    double best = -1;
    uint64_t batch = 1, done = 0;
    const double start = CpuSeconds();
    double batchStart = start;
    // Trace for calls of 0.3 ms: batches of 1, 2 and 4 fall short of 2 ms and double the size. A
    // batch of 8 lasts 2.4 ms and gives 0.3 ms per call, after which the size stays 8. Calls of a
    // last, unfinished batch are not timed.
    for (auto _ : state) {
        TimedCall(s, variant);
        if (++done < batch) continue;
        const double now = CpuSeconds();
        const double elapsed = now - batchStart;
        if (elapsed >= kMinBatch) {
            const double perCall = elapsed / static_cast<double>(batch);
            if (best < 0 || perCall < best) best = perCall;
        } else {
            batch *= 2;
        }
        done = 0;
        batchStart = now;
    }
    // No batch reached kMinBatch: the mean over all of Google Benchmark's iterations, doubling
    // batches included.
    if (best < 0) best = (CpuSeconds() - start) / static_cast<double>(state.iterations());
    s.loopSeconds[variant] = best;

    {
        // The braces end the window before Interleave, so its heap figures cover exactly one call.
        AllocWindow window;
        Once(s, variant);
        s.heap[variant] = window.Figures();
    }
    // Interleave needs the other three variants' loop times, so it gives figures only when their
    // benchmarks already ran in this process.
    if (variant == kLibrary && !s.statsList) Interleave(s);

    const double values = static_cast<double>(s.values);
    const HeapFigures& heap = s.heap[variant];
    state.counters["values"] = values;
    state.counters["t_per_value"] = best / values;
    state.counters["allocs_per_value"] = static_cast<double>(heap.allocations) / values;
    if (heap.peakBytes >= 0) state.counters["peak_KiB"] = static_cast<double>(heap.peakBytes) / 1024.0;
    if (s.statsList) return;
    state.counters["paths"] = static_cast<double>(s.paths);
    // The objects variant reads no tree, so it gets no reads per path.
    if (variant != kObjects) state.counters["reads_per_path"] = s.readsPerPath[variant];
    if (variant != kObjects && s.crossing) state.counters["crossings_per_value"] = s.crossingsPerValue[variant];
    if (variant == kLibrary && s.crossing) state.counters["crossing_us"] = s.measuredCrossingMicros;
    // Set only when Interleave ran to the end. For example, library 10 us, floor 6 us and objects
    // 3 us per call give x_floor 1.67 and x_bound 10 / 9 = 1.11.
    if (variant == kLibrary && s.interleavedSeconds[kLibrary] > 0) {
        const double* t = s.interleavedSeconds;
        state.counters["x_floor"] = t[kLibrary] / t[kFloor];
        state.counters["x_naive"] = t[kNaive] / t[kLibrary];
        state.counters["x_bound"] = t[kLibrary] / (t[kFloor] + t[kObjects]);
        for (Variant v : {kFloor, kNaive, kObjects, kLibrary}) {
            state.counters[std::string("t_") + VariantName(v) + "_interleaved"] = t[v] / values;
        }
    }
}

}  // namespace Bench
