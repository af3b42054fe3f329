// The exporter's cost: one /metrics body of the 1024-VM host (the host's objects listed through
// the accessor, every collector read through the library and written through the naming table,
// VM info included) against the library's full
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
#include "client/Exposition.h"
#include "client/HostSource.h"
#include "client/Requests.h"
#include "exporter/Collection.h"
#include "sim/Host.h"
#include "sim/Tree.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Fixture {
    Fixture() {
        Sim::ScaleShape shape;
        shape.vms = 1024;
        host = Sim::ScaleHost(shape);
        tree = Sim::BuildTree(host);
        Sim::Install(tree);
        std::vector<Client::Vm> vms;
        for (const auto& vm : host.vms) vms.push_back(Client::Vm{vm.moid, "", {vm.worldId}, vm.worldGroupId, vm.vnicPorts});
        source = std::make_unique<Client::KernelHost>(std::move(vms));
        std::string refusal;
        const Client::HostObjects objects = source->Objects(refusal);
        StatsRegistry::KELStatsFactory::GetKELStats(stats);
        Plinth::RefVector<StatsRegistry::StatDef> defs;
        stats->GetStatsList(defs);
        statNames = std::make_unique<Client::StatNames>(std::move(defs));
        for (const auto& c : Exporter::Collectors()) {
            for (long id : c.statIds) {
                Client::Request all{id, std::vector<std::string>(statNames->Def(id).attributes.size(), "*")};
                for (const auto& r : Client::LibraryRequests(*statNames, objects, all)) requests.push_back(r);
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
        std::string body, refusal;
        const Client::HostObjects objects = source->Objects(refusal);
        for (const auto& c : Exporter::Collectors()) body += Exporter::CollectOne(*stats, *statNames, objects, *messages, c).text;
        Client::MetricsWriter info;
        info.AddVmInfo(objects);
        info.Print(body);
        bytes = body.size();
        benchmark::DoNotOptimize(body.data());
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    Sim::Host host;
    std::shared_ptr<Sim::Tree> tree;
    std::unique_ptr<Client::KernelHost> source;
    Plinth::Ref<StatsRegistry::KELStats> stats;
    std::unique_ptr<Client::StatNames> statNames;
    std::vector<Client::Request> requests;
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
