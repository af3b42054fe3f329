// The exporter's cost: one /metrics body of the 1024-VM host (every collector read through the
// library and written through the naming table, VM info included) against the library's full
// scrape of the same host (every stat, every instance, results freed), measured in one run.
//
// The two are run in alternating rounds and each keeps its fastest round, so that load from
// elsewhere falls on both alike. Counters: body_bytes, bytes_per_second (of the body) and
// x_library (body time / full scrape time; the aim is at most 1.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <iostream>

#include "Plinth/Service.h"
#include "exporter/Collection.h"
#include "exporter/Exposition.h"
#include "sim/Host.h"
#include "sim/Tree.h"
#include "tools/Requests.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Fixture {
    Fixture() {
        Sim::ScaleShape shape;
        shape.vms = 1024;
        host = Sim::ScaleHost(shape);
        tree = Sim::BuildTree(host);
        Sim::Install(tree);
        StatsRegistry::KELStatsFactory::GetKELStats(stats);
        Plinth::RefVector<StatsRegistry::StatDef> defs;
        stats->GetStatsList(defs);
        statNames = std::make_unique<Tool::StatNames>(std::move(defs));
        for (const auto& c : Exporter::Collectors()) {
            for (long id : c.statIds) {
                Tool::Request all{id, std::vector<std::string>(statNames->Def(id).attributes.size(), "*")};
                for (const auto& r : Tool::LibraryRequests(*statNames, host, all)) requests.push_back(r);
            }
        }
    }
    __attribute__((noinline)) double FullScrape() const {
        const Clock::time_point start = Clock::now();
        Plinth::RefVector<StatsRegistry::StatInstance> asked;
        for (const auto& r : requests) asked.Append(new StatsRegistry::StatInstance(r.statId, r.instances));
        Plinth::RefVector<StatsRegistry::StatInstanceValue> values;
        stats->GetStatValues(asked, values);
        benchmark::DoNotOptimize(values.data());
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    __attribute__((noinline)) double Body(std::size_t& bytes) const {
        const Clock::time_point start = Clock::now();
        std::string body;
        for (const auto& c : Exporter::Collectors()) body += Exporter::CollectOne(*stats, *statNames, host, *messages, c).text;
        Exporter::MetricsWriter info;
        info.AddVmInfo(host);
        info.Print(body);
        bytes = body.size();
        benchmark::DoNotOptimize(body.data());
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    Sim::Host host;
    std::shared_ptr<Sim::Tree> tree;
    Plinth::Ref<StatsRegistry::KELStats> stats;
    std::unique_ptr<Tool::StatNames> statNames;
    std::vector<Tool::Request> requests;
    std::unique_ptr<Exporter::LibraryMessages> messages = std::make_unique<Exporter::LibraryMessages>(nullptr);
};

void MetricsBody(benchmark::State& state) {
    static const Fixture fixture;
    double bestBody = 1e9, bestScrape = 1e9;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const double body = fixture.Body(bytes);
        const double scrape = fixture.FullScrape();
        bestBody = std::min(bestBody, body);
        bestScrape = std::min(bestScrape, scrape);
        state.SetIterationTime(body);
    }
    state.counters["body_bytes"] = static_cast<double>(bytes);
    state.counters["bytes_per_second"] = static_cast<double>(bytes) / bestBody;
    state.counters["body_ms"] = bestBody * 1e3;
    state.counters["full_scrape_ms"] = bestScrape * 1e3;
    state.counters["x_library"] = bestBody / bestScrape;
}

BENCHMARK(MetricsBody)->Name("Scale1024/MetricsBody")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
