// The benchmark binary: registers every scenario's floor, naive, objects and library benchmarks
// (in that order: the library's benchmark measures all four interleaved, from the estimates the
// others left), runs what the command line selects, and prints the summary table.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "bench/Suite.h"
#include "tarnstats/KELStats.h"

namespace {

// --bench_iterations=N (for profiling): every benchmark runs exactly N iterations.
long TakeIterations(int& argc, char** argv) {
    const std::string flag = "--bench_iterations=";
    long iterations = 0;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.compare(0, flag.size(), flag) == 0) {
            iterations = std::strtol(arg.c_str() + flag.size(), nullptr, 10);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return iterations;
}

}  // namespace

int main(int argc, char** argv) {
    const long iterations = TakeIterations(argc, argv);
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
