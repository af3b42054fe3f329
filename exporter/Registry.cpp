#include "exporter/Registry.h"

#include <algorithm>

#include "client/MetricTable.h"
#include "exporter/BuildInfo.h"
#include "exporter/ProcessCollector.h"
#include "exporter/ServeOptions.h"

namespace Exporter {
namespace {

template <typename T>
std::shared_ptr<Collector> Make(const CollectorContext&) {
    return std::make_shared<T>();
}

// The exporter's own collectors, in the order their families are written (build last: a complete
// answer ends with tarnstats_build_info). One line each: name, help, by default, an exporter metric,
// factory.
const CollectorEntry kOwnCollectors[] = {
    {"scrape", "tarnstats_scrape_collector_success and _duration_seconds per collector, collections, the scrape's duration",
     true, false, false, nullptr, Make<ScrapeCollector>},
    {"schema", "tarnstats_schema_compatible and tarnstats_schema_mismatched_nodes", true, false, false, nullptr,
     Make<SchemaCollector>},
    {"requests", "tarnstats_exporter_requests_total by handler and code", true, false, true, nullptr,
     [](const CollectorContext& c) -> std::shared_ptr<Collector> { return c.requests; }},
    {"process", "process_*: the exporter's CPU time, resident memory, open and maximum fds, start time", true, false,
     true, nullptr, Make<ProcessCollector>},
    {"build", "tarnstats_build_info: version, revision, branch, compiler", true, false, true, nullptr,
     [](const CollectorContext&) -> std::shared_ptr<Collector> {
         const BuildInfo& b = Build();
         return std::make_shared<BuildCollector>(b.version, b.revision, b.branch, b.compiler);
     }},
};

CollectorEntry HostEntry(const CollectorDef& def) {
    std::string families;
    for (long id : def.statIds) families += (families.empty() ? "" : ", ") + std::string(Client::kMetricTable[id].family);
    CollectorEntry entry{def.name, families, true, true, false, &def, nullptr};
    entry.make = [&def](const CollectorContext& c) -> std::shared_ptr<Collector> {
        return std::make_shared<StatCollector>(*c.stats, *c.statNames, *c.messages, def);
    };
    return entry;
}

}  // namespace

const std::vector<CollectorEntry>& CollectorRegistry() {
    static const std::vector<CollectorEntry> all = [] {
        std::vector<CollectorEntry> out;
        for (const CollectorDef& def : Collectors()) out.push_back(HostEntry(def));
        out.insert(out.end(), std::begin(kOwnCollectors), std::end(kOwnCollectors));
        return out;
    }();
    return all;
}

const CollectorEntry* FindCollector(const std::string& name) {
    const auto& all = CollectorRegistry();
    const auto it = std::find_if(all.begin(), all.end(), [&](const CollectorEntry& e) { return e.name == name; });
    return it == all.end() ? nullptr : &*it;
}

std::string CollectorNames() {
    std::string names;
    for (const CollectorEntry& e : CollectorRegistry()) names += (names.empty() ? "" : ", ") + e.name;
    return names;
}

std::vector<std::string> SelectCollectors(const std::vector<CollectorSwitch>& switches, bool disableDefaults,
                                          bool disableExporterMetrics) {
    const auto& all = CollectorRegistry();
    std::vector<bool> on;
    for (const CollectorEntry& e : all) on.push_back(e.byDefault && !disableDefaults && !(disableExporterMetrics && e.exporterMetrics));
    for (const CollectorSwitch& s : switches) {
        const CollectorEntry* entry = FindCollector(s.first);
        if (entry == nullptr) {
            throw ServeError("unknown collector \"" + s.first + "\" in --" + (s.second ? "" : "no-") + "collector." +
                             s.first + "; valid names: " + CollectorNames());
        }
        on[static_cast<std::size_t>(entry - all.data())] = s.second;
    }
    std::vector<std::string> names;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (on[i]) names.push_back(all[i].name);
    }
    return names;
}

}  // namespace Exporter
