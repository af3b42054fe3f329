// The benchmark binary: registers every scenario's floor, naive, objects and library benchmarks
// (in that order: the library's benchmark measures all four interleaved, from the estimates the
// others left), runs what the command line selects, and prints the summary table.
#include <benchmark/benchmark.h>

#include <iostream>
#include <string>

#include "bench/Iterations.h"
#include "bench/Suite.h"
#include "tarnstats/KELStats.h"

int main(int argc, char** argv) {
    const long iterations = Bench::TakeIterations(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    StatsRegistry::KELStats::EnsureCodeCaches();
    const auto scenarios = Bench::MakeScenarios();
    for (const auto& s : scenarios) {
        Bench::Scenario* scenario = s.get();
        auto add = [&](Bench::Variant v) {
            auto* b = benchmark::RegisterBenchmark((scenario->name + "/" + Bench::VariantName(v)).c_str(),
                                                   [scenario, v](benchmark::State& state) { Bench::Measure(state, *scenario, v); });
            b->Unit(benchmark::kMicrosecond);
            if (iterations > 0) b->Iterations(iterations);
        };
        if (!scenario->statsList) {
            add(Bench::kFloor);
            add(Bench::kNaive);
            add(Bench::kObjects);
        }
        add(Bench::kLibrary);
    }

    benchmark::RunSpecifiedBenchmarks();
    Bench::PrintSummary(std::cout, scenarios);
    benchmark::Shutdown();
    return 0;
}
