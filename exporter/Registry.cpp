/*
 * Builds, once, the one list of collectors that the command line, help text and answers read. Host
 * entries come first, made from each CollectorDef of Collectors(), then the exporter's own entries
 * from kOwnCollectors. Each entry's factory runs later with a CollectorContext. FindCollector,
 * CollectorNames and SelectCollectors all walk the same static vector, so the pointers and indexes
 * they use refer to one fixed array.
 */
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

using Factory = std::function<std::shared_ptr<Collector>(const CollectorContext&)>;

// One of the exporter's own collectors, on by default; `exporterMetrics`: off with
// --web.disable-exporter-metrics.
CollectorEntry Own(const char* name, const char* help, bool exporterMetrics, Factory make) {
    CollectorEntry entry;
    entry.name = name;
    entry.help = help;
    entry.exporterMetrics = exporterMetrics;
    entry.make = std::move(make);
    return entry;
}

// Marks the entry whose families are written from the collection's host objects after the host
// collectors; here that is vm_info.
CollectorEntry ClosingEntry(CollectorEntry entry) {
    entry.closesCollection = true;
    return entry;
}

std::shared_ptr<Collector> MakeBuild(const CollectorContext&) {
    // Build() is read when the factory runs, not when the registry is built.
    const BuildInfo& b = Build();
    return std::make_shared<BuildCollector>(b.version, b.revision, b.branch, b.compiler);
}

// The exporter's own collectors, in the order their families are written (build last: a complete
// answer ends with tarnstats_build_info). One line each.
const CollectorEntry kOwnCollectors[] = {
    ClosingEntry(Own("vm_info", "tarnstats_vm_info: every VM by moid, world id and world group id, value 1 (joins families keyed by either)", false, Make<VmInfoCollector>)),
    Own("scrape", "tarnstats_scrape_collector_success and _duration_seconds per collector, values dropped because the host changed, collections, the scrape's duration", false, Make<ScrapeCollector>),
    Own("schema", "tarnstats_schema_compatible and tarnstats_schema_mismatched_nodes", false, Make<SchemaCollector>),
    Own("requests", "tarnstats_exporter_requests_total by handler and code", true, [](const CollectorContext& c) -> std::shared_ptr<Collector> { return c.requests; }),
    Own("exporter", "tarnstats_exporter_*: web config reloads, the served certificate's expiry, TLS handshake failures and refused requests by reason, dropped log lines", true, [](const CollectorContext& c) -> std::shared_ptr<Collector> { return c.operatorMetrics; }),
    Own("process", "process_*: the exporter's CPU time, resident memory, open and maximum fds, start time", true, Make<ProcessCollector>),
    Own("build", "tarnstats_build_info: version, revision, branch, compiler", true, MakeBuild),
};

CollectorEntry HostEntry(const CollectorDef& def) {
    std::string families;
    // Joins the family names of the set's stat ids, each looked up by index in kMetricTable. For
    // example, two ids give "fam_a, fam_b".
    for (long id : def.statIds) families += (families.empty() ? "" : ", ") + std::string(Client::kMetricTable[id].family);
    CollectorEntry entry;
    entry.name = def.name;
    entry.help = families;
    entry.host = true;
    entry.stats = &def;
    // Captures def by reference, the same object `stats` points at, so both need the CollectorDef
    // to stay where Collectors() keeps it.
    entry.make = [&def](const CollectorContext& c) -> std::shared_ptr<Collector> {
        // Dereferences stats, statNames and messages, so all three must be set in the context
        // before a host collector is made.
        return std::make_shared<StatCollector>(*c.stats, *c.statNames, *c.messages, def);
    };
    return entry;
}

}  // namespace

const std::vector<CollectorEntry>& CollectorRegistry() {
    // A function-local static is initialized once even with concurrent first calls, and it is
    // never changed afterwards.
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
    // The pointer stays valid because the vector is static and never resized.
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
    // Each flag starts at its entry's default, unless --collector.disable-defaults is set or the
    // entry is one of the exporter metrics that --web.disable-exporter-metrics switches off.
    for (const CollectorEntry& e : all) on.push_back(e.byDefault && !disableDefaults && !(disableExporterMetrics && e.exporterMetrics));
    for (const CollectorSwitch& s : switches) {
        const CollectorEntry* entry = FindCollector(s.first);
        if (entry == nullptr) {
            // Rebuilds the flag as it was typed. For example, ("foo", false) gives
            // "--no-collector.foo".
            throw ServeError("unknown collector \"" + s.first + "\" in --" + (s.second ? "" : "no-") + "collector." +
                             s.first + "; valid names: " + CollectorNames());
        }
        // FindCollector returns a pointer into the same vector, so the difference is the entry's
        // index. A later switch for the same name overwrites an earlier one.
        on[static_cast<std::size_t>(entry - all.data())] = s.second;
    }
    std::vector<std::string> names;
    // Names come out in registry order, whatever the order of the flags.
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (on[i]) names.push_back(all[i].name);
    }
    return names;
}

}  // namespace Exporter
