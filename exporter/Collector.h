// The parts of a /metrics answer: every family comes from a collector behind one interface,
// the host's stats (one collector per read node, run in the shared collection) as well as the
// exporter's own families (scrape outcome, requests, schema check, build; run per scrape).
//
// Threads: a host collector runs on the collection's worker only; the exporter's own may run on
// any number of scrape threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "exporter/Collection.h"

namespace Exporter {

// What a collector may read of the scrape it writes for.
struct ScrapeState {
    const Client::HostObjects* host = nullptr;  // the collection's objects (host collectors)
    const Collection* collection = nullptr;     // what the scrape got of the collection (the exporter's)
    Clock::time_point start{};                  // when the scrape arrived
    uint64_t collections = 0;                   // collections started so far
    // Host collectors: a second look at the host after the reads (may be null), and where the
    // values left out because the host changed are counted (may be null).
    const LookAgain* now = nullptr;
    CollectorResult* changes = nullptr;
};

class Collector {
public:
    virtual ~Collector() = default;
    virtual std::string Name() const = 0;
    // Appends the collector's families to `out`; false when it failed (nothing of it appended).
    // THROWS only std::bad_alloc.
    virtual bool Collect(const ScrapeState& scrape, std::string& out) = 0;
};

// The stats of one read node. REQUIRES: `scrape.host` set; the referenced objects outlive it.
class StatCollector final : public Collector {
public:
    StatCollector(StatsRegistry::KELStats& stats, const Client::StatNames& statNames, const LibraryMessages& messages,
                  CollectorDef def);
    std::string Name() const override { return def_.name; }
    bool Collect(const ScrapeState& scrape, std::string& out) override;

private:
    StatsRegistry::KELStats& stats_;
    const Client::StatNames& statNames_;
    const LibraryMessages& messages_;
    const CollectorDef def_;
};

// tarnstats_vm_info of the collection's VMs.
class VmInfoCollector final : public Collector {
public:
    std::string Name() const override { return "vm_info"; }
    bool Collect(const ScrapeState& scrape, std::string& out) override;
};

// tarnstats_scrape_collector_success and _duration_seconds of every host collector,
// tarnstats_exporter_collections_total and tarnstats_exporter_scrape_duration_seconds.
class ScrapeCollector final : public Collector {
public:
    std::string Name() const override { return "scrape"; }
    bool Collect(const ScrapeState& scrape, std::string& out) override;
};

// tarnstats_schema_compatible and tarnstats_schema_mismatched_nodes; none when the host
// publishes no node hashes.
class SchemaCollector final : public Collector {
public:
    std::string Name() const override { return "schema"; }
    bool Collect(const ScrapeState& scrape, std::string& out) override;
};

// tarnstats_exporter_requests_total: requests answered, by handler and status code; every handler
// with every code it answers is there from the start, at 0.
class RequestsCollector final : public Collector {
public:
    explicit RequestsCollector(const std::string& metricsPath = "/metrics");
    void Count(const std::string& path, int status);
    std::string Name() const override { return "requests"; }
    bool Collect(const ScrapeState& scrape, std::string& out) override;

private:
    const std::vector<std::string> handlers_;
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, int>, uint64_t> counts_;
};

// tarnstats_build_info{version,revision,branch,compiler}.
class BuildCollector final : public Collector {
public:
    BuildCollector(std::string version, std::string revision, std::string branch, std::string compiler)
        : version_(std::move(version)), revision_(std::move(revision)), branch_(std::move(branch)),
          compiler_(std::move(compiler)) {}
    std::string Name() const override { return "build"; }
    bool Collect(const ScrapeState& scrape, std::string& out) override;

private:
    const std::string version_;
    const std::string revision_;
    const std::string branch_;
    const std::string compiler_;
};

}  // namespace Exporter
