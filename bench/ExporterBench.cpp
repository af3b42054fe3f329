// The exporter's cost: one /metrics answer of the 1024-VM host built through the exporter's own
// path (the host's objects listed through the accessor, every host collector read through the
// library, the VMs looked at again after each VM collector, and written through the naming table, the collection's body with the VM info, the
// exporter's own families; plain, and gzipped at the server's level) against the library's full
// scrape of the same host (every stat, every instance, results freed), measured in one run. The
// collection's worker thread is left out: the collectors run on the calling thread.
//
// Scale1024/MetricsBody runs the three in alternating rounds and each keeps its fastest round, so
// that load from elsewhere falls on all alike. Counters: body_bytes, gzip_bytes, the times, and
// x_library / x_library_gzip (answer time / full scrape time; the aims are at most 1.3 and 1.6).
// Scale1024/Answer/{library,plain,gzip} run one of them each, for callgrind
// (bench/instructions.sh BINARY 4 Scale1024/Answer/library ...): "values" is the host's values.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "Plinth/Service.h"
#include "bench/Iterations.h"
#include "client/HostSource.h"
#include "client/Requests.h"
#include "exporter/Collection.h"
#include "exporter/Collector.h"
#include "exporter/ProcessCollector.h"
#include "exporter/http/HttpServer.h"
#include "exporter/http/Wire.h"
#include "sim/Host.h"
#include "sim/Tree.h"

namespace Bench {
namespace {

using Clock = std::chrono::steady_clock;
const int kGzipLevel = Http::Options().gzipLevel;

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
            collectors.push_back(std::make_unique<Exporter::StatCollector>(*stats, *statNames, *messages, c));
            for (long id : c.statIds) {
                Client::Request all{id, std::vector<std::string>(statNames->Def(id).attributes.size(), "*")};
                for (const auto& r : Client::LibraryRequests(*statNames, objects, all)) requests.push_back(r);
            }
        }
    }
    std::size_t FullScrape() const {
        Plinth::RefVector<StatsRegistry::StatInstance> asked;
        for (const auto& r : requests) asked.Append(new StatsRegistry::StatInstance(r.statId, r.instances));
        Plinth::RefVector<StatsRegistry::StatInstanceValue> values;
        stats->GetStatValues(asked, values);
        benchmark::DoNotOptimize(values.data());
        return values.size();
    }
    // The answer's body as Serve builds it, on this thread.
    std::string Body() {
        const Clock::time_point start = Clock::now();
        std::string refusal;
        const Client::HostObjects objects = source->Objects(refusal, Client::Listing::VmsAndPorts);
        std::vector<Exporter::CollectorResult> results;
        // The second look after each VM collector, as Serve takes it.
        const Exporter::LookAgain now = [this](const Client::HostObjects& since) -> std::shared_ptr<const Client::HostObjects> {
            if (source->Unchanged(since)) return nullptr;
            std::string why;
            return std::make_shared<Client::HostObjects>(source->ObjectsNow(why, Client::Listing::VmsAndPorts));
        };
        for (const auto& c : collectors) {
            const Clock::time_point begun = Clock::now();
            Exporter::CollectorResult result{c->Name(), false, 0, {}};
            result.success = c->Collect(Exporter::ScrapeState{&objects, nullptr, begun, 0, &now, &result}, result.text);
            result.seconds = std::chrono::duration<double>(Clock::now() - begun).count();
            results.push_back(std::move(result));
        }
        std::string trailer;
        vmInfo.Collect(Exporter::ScrapeState{&objects, nullptr, start, 0}, trailer);
        // The collection's body as SharedCollection::Get joins it: reserved once.
        Exporter::Collection collection;
        std::size_t size = trailer.size();
        for (const auto& r : results) size += r.text.size();
        collection.body.reserve(size);
        for (const auto& r : results) {
            collection.body += r.text;
            collection.ends.push_back(collection.body.size());
            collection.collectors.push_back(Exporter::CollectorResult{r.name, r.success, r.seconds, {}});
        }
        collection.body += trailer;
        std::string body;
        body.reserve(collection.body.size() + 64 * 1024);  // as Serve does
        body = collection.body;
        const Exporter::ScrapeState scrape{nullptr, &collection, start, 1};
        for (Exporter::Collector* c : own) c->Collect(scrape, body);
        return body;
    }

    Sim::Host host;
    std::shared_ptr<Sim::Tree> tree;
    std::unique_ptr<Client::KernelHost> source;
    Plinth::Ref<StatsRegistry::KELStats> stats;
    std::unique_ptr<Client::StatNames> statNames;
    std::vector<Client::Request> requests;
    std::unique_ptr<Exporter::LibraryMessages> messages = std::make_unique<Exporter::LibraryMessages>(nullptr);
    std::vector<std::unique_ptr<Exporter::StatCollector>> collectors;
    Exporter::VmInfoCollector vmInfo;
    Exporter::ScrapeCollector scrapeFamilies;
    Exporter::SchemaCollector schema;
    Exporter::RequestsCollector requestCounts;
    Exporter::ProcessCollector process;
    Exporter::BuildCollector build{"1", "rev", "branch", "compiler"};
    Exporter::Collector* own[5] = {&scrapeFamilies, &schema, &requestCounts, &process, &build};
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// The timed calls, for callgrind --toggle-collect='Bench::(anonymous namespace)::TimedCall*'.
__attribute__((noipa)) std::size_t TimedCallLibrary(Fixture& f) { return f.FullScrape(); }
__attribute__((noipa)) std::size_t TimedCallPlain(Fixture& f) { return f.Body().size(); }
__attribute__((noipa)) std::size_t TimedCallGzip(Fixture& f) { return Http::Gzip(f.Body(), kGzipLevel).size(); }

template <class Call>
double Seconds(Call call, std::size_t& result) {
    const Clock::time_point start = Clock::now();
    result = call();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void MetricsBody(benchmark::State& state) {
    Fixture& f = Shared();
    double best[3] = {1e9, 1e9, 1e9};
    std::size_t sizes[3] = {0, 0, 0};
    for (auto _ : state) {
        const double plain = Seconds([&] { return TimedCallPlain(f); }, sizes[1]);
        best[0] = std::min(best[0], Seconds([&] { return TimedCallLibrary(f); }, sizes[0]));
        best[1] = std::min(best[1], plain);
        best[2] = std::min(best[2], Seconds([&] { return TimedCallGzip(f); }, sizes[2]));
        state.SetIterationTime(plain);
    }
    state.counters["body_bytes"] = static_cast<double>(sizes[1]);
    state.counters["gzip_bytes"] = static_cast<double>(sizes[2]);
    state.counters["gzip_level"] = kGzipLevel;
    state.counters["full_scrape_ms"] = best[0] * 1e3;
    state.counters["body_ms"] = best[1] * 1e3;
    state.counters["gzip_ms"] = best[2] * 1e3;
    state.counters["x_library"] = best[1] / best[0];
    state.counters["x_library_gzip"] = best[2] / best[0];
}

void Answer(benchmark::State& state, std::size_t (*call)(Fixture&)) {
    Fixture& f = Shared();
    for (auto _ : state) benchmark::DoNotOptimize(call(f));
    state.counters["values"] = static_cast<double>(f.FullScrape());
}

}  // namespace
}  // namespace Bench

int main(int argc, char** argv) {
    const long iterations = Bench::TakeIterations(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RegisterBenchmark("Scale1024/MetricsBody", Bench::MetricsBody)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
    const std::pair<const char*, std::size_t (*)(Bench::Fixture&)> answers[] = {
        {"Scale1024/Answer/library", Bench::TimedCallLibrary},
        {"Scale1024/Answer/plain", Bench::TimedCallPlain},
        {"Scale1024/Answer/gzip", Bench::TimedCallGzip}};
    for (const auto& [name, call] : answers) {
        auto* b = benchmark::RegisterBenchmark(name, [call = call](benchmark::State& s) { Bench::Answer(s, call); });
        b->Unit(benchmark::kMillisecond);
        if (iterations > 0) b->Iterations(iterations);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
