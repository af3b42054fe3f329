// The summary printed after the benchmarks, from the figures the measurements left in the
// scenarios.
#include <cstdio>
#include <string>

#include "bench/Suite.h"

namespace Bench {
namespace {

// Formats v with the given number of decimals: Fixed(1.236, 2) is "1.24".
std::string Fixed(double v, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

double PerValue(const Scenario& s, Variant v) { return s.Seconds(v) / static_cast<double>(s.values); }

// Nanoseconds per value to one decimal, or "-" when the variant has no time: 25 us per call over
// 100 values prints 250.0.
std::string NsPerValue(const Scenario& s, Variant v) { return s.Seconds(v) > 0 ? Fixed(PerValue(s, v) * 1e9, 1) : "-"; }

// Prints "-" unless both figures are positive, so an unmeasured variant or a zero bound never
// divides.
std::string Ratio(double numerator, double denominator) {
    return numerator > 0 && denominator > 0 ? Fixed(numerator / denominator, 2) : "-";
}

// Only a scenario whose library was measured counts as found, so a run that skipped it gets null
// and the growth and naive lines are left out.
const Scenario* Find(const std::vector<std::unique_ptr<Scenario>>& all, const std::string& name) {
    for (const auto& s : all) {
        if (s->name == name && s->Seconds(kLibrary) > 0) return s.get();
    }
    return nullptr;
}

// An unmeasured target prints "-" and "not measured", whatever met holds.
void Target(std::ostream& out, const std::string& what, const std::string& figure, bool measured, bool met) {
    out << "| " << what << " | " << (measured ? figure : "-") << " | "
        << (measured ? (met ? "met" : "MISSED") : "not measured") << " |\n";
}

}  // namespace

void PrintSummary(std::ostream& out, const std::vector<std::unique_ptr<Scenario>>& scenarios) {
    out << "\n| scenario | values | paths | library ns/value | floor ns/value | naive ns/value | objects ns/value"
           " | library / floor | naive / library | library / (floor + objects) | reads per path | allocs per value"
           " | peak KiB | crossings per value (library / floor / naive) |\n"
        << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const auto& p : scenarios) {
        const Scenario& s = *p;
        // Scenarios whose library was not measured in this run get no row.
        if (s.Seconds(kLibrary) <= 0) continue;
        const HeapFigures& heap = s.heap[kLibrary];
        // 0 when floor or objects is missing, which makes the bound ratio print "-".
        const double bound = s.Seconds(kFloor) > 0 && s.Seconds(kObjects) > 0 ? s.Seconds(kFloor) + s.Seconds(kObjects) : 0;
        out << "| " << s.name << " | " << s.values << " | " << (s.statsList ? "-" : std::to_string(s.paths)) << " | "
            << NsPerValue(s, kLibrary) << " | " << NsPerValue(s, kFloor) << " | " << NsPerValue(s, kNaive) << " | "
            << NsPerValue(s, kObjects) << " | " << Ratio(s.Seconds(kLibrary), s.Seconds(kFloor)) << " | "
            << Ratio(s.Seconds(kNaive), s.Seconds(kLibrary)) << " | " << Ratio(s.Seconds(kLibrary), bound) << " | "
            << (s.statsList ? "-" : Fixed(s.readsPerPath[kLibrary], 2)) << " | "
            << Fixed(static_cast<double>(heap.allocations) / static_cast<double>(s.values), 2) << " | "
            << (heap.peakBytes >= 0 ? Fixed(static_cast<double>(heap.peakBytes) / 1024.0, 0) : "-") << " | "
            << (s.crossing ? Fixed(s.crossingsPerValue[kLibrary], 2) + " / " + Fixed(s.crossingsPerValue[kFloor], 2) +
                                 " / " + Fixed(s.crossingsPerValue[kNaive], 2)
                           : "-")
            << " |\n";
    }

    out << "\n| target | figure | verdict |\n|---|---:|---|\n";
    const Scenario* big = Find(scenarios, "Scale1024/FullScrape");
    const Scenario* small = Find(scenarios, "Scale64/FullScrape");
    const bool naiveMeasured = big != nullptr && big->Seconds(kNaive) > 0;
    // allOne starts true, and anyPaths records whether any scenario was checked; with none, the
    // target reads not measured. The test is exact: reads must equal distinct paths.
    bool allOne = true, anyPaths = false;
    for (const auto& s : scenarios) {
        if (s->statsList || s->Seconds(kLibrary) <= 0) continue;
        anyPaths = true;
        allOne = allOne && s->readsPerPath[kLibrary] == 1.0;
    }
    Target(out, "record reads per distinct node and instance path == 1.0, every scenario", allOne ? "1.00" : "other",
           anyPaths, allOne);

    bool crossingsEqual = true, anyCrossing = false;
    for (const auto& s : scenarios) {
        if (!s->crossing || s->Seconds(kLibrary) <= 0) continue;
        anyCrossing = true;
        // Both figures share the value count as denominator, so exact equality means equal
        // crossing counts.
        crossingsEqual = crossingsEqual && s->crossingsPerValue[kLibrary] == s->crossingsPerValue[kFloor];
    }
    Target(out, "kernel crossings per value: library == floor, every crossing scenario",
           crossingsEqual ? "equal" : "other", anyCrossing, crossingsEqual);

    for (const auto& s : scenarios) {
        if (s->name.find("FullScrape") == std::string::npos || s->crossing || s->Seconds(kLibrary) <= 0) continue;
        const double perValue = static_cast<double>(s->heap[kLibrary].allocations) / static_cast<double>(s->values);
        // Allowed allocations per value: 3.52 at 1024 VMs and 4.0 for the sample host; other VM
        // counts get no target row.
        const double most = s->vms == 1024 ? 3.52 : s->vms == 0 ? 4.0 : -1;
        if (most < 0) continue;
        Target(out, s->name + ": heap allocations per value <= " + Fixed(most, 2), Fixed(perValue, 2), true,
               perValue <= most);
    }

    const bool linear = big != nullptr && small != nullptr;
    if (linear && big->Seconds(kFloor) > 0 && small->Seconds(kFloor) > 0) {
        // For example, a floor of 40 ns per value at 1024 VMs and 20 ns at 64 gives 2.00;
        // ownGrowth does the same for the library's time above the floor.
        const double floorGrowth = PerValue(*big, kFloor) / PerValue(*small, kFloor);
        const double ownGrowth = (PerValue(*big, kLibrary) - PerValue(*big, kFloor)) /
                                 (PerValue(*small, kLibrary) - PerValue(*small, kFloor));
        out << "\nFull scrape, 1024 VMs / 64 VMs, time per value: floor " << Fixed(floorGrowth, 2)
            << ", library minus floor " << Fixed(ownGrowth, 2) << ".";
    }
    // naiveMeasured implies big is non-null; the ratio compares whole calls' accessor counts,
    // naive over library.
    if (naiveMeasured && big->accessorCalls[kLibrary] > 0) {
        out << "\nFull scrape, 1024 VMs: the naive reader makes "
            << Fixed(static_cast<double>(big->accessorCalls[kNaive]) / static_cast<double>(big->accessorCalls[kLibrary]), 2)
            << " times the library's accessor calls and " << Fixed(big->readsPerPath[kNaive], 2)
            << " record reads per distinct path.";
    }
    // CountsMalloc tells whether the heap figures include C allocator calls or only operator new.
    out << "\nTimes are CPU time per call of the fastest batch in interleaved rounds of the four variants; "
        << "heap figures are from one extra call ("
        << (CountsMalloc() ? "the C allocator and operator new" : "operator new only") << ").\n";
}

}  // namespace Bench
