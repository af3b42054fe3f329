// Every collector of the exporter, registered once: the host's (one per stat set of the catalogue,
// Collection.h), the VM info that closes each collection, and the exporter's own families (scrape
// outcome, schema check, requests, process, build). Each entry holds the collector's name, a one-line help, whether it runs by default and
// its factory; the command line's --collector.NAME / --no-collector.NAME flags, `serve --help`
// (and so the manual page), collect[], docs/exporter.md's collector table (checked against
// `tarnstats serve --help` by a test) and the answer's families all read this one list.
//
// Adding one of the exporter's own collectors is one line in kOwnCollectors (Registry.cpp); what
// it reads of the server (counters the server feeds) comes through CollectorContext.
//
// Selection (SelectCollectors): every collector starts at its default; --collector.disable-defaults
// switches every default off; --web.disable-exporter-metrics switches off the exporter's own
// process, requests and build families; then each --collector.NAME (on) and --no-collector.NAME
// (off) applies in command-line order, so that the later of two flags for one name wins.
// Throws: SelectCollectors throws ServeError for an unknown name, with the list of valid names.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "exporter/Collector.h"
#include "exporter/OperatorMetrics.h"

namespace Exporter {

class RequestsCollector;

// What a factory may use; every pointer outlives the collectors made from it.
struct CollectorContext {
    StatsRegistry::KELStats* stats = nullptr;
    const Client::StatNames* statNames = nullptr;
    const LibraryMessages* messages = nullptr;
    std::shared_ptr<RequestsCollector> requests;  // fed by the server, written by "requests"
    std::shared_ptr<OperatorMetrics> operatorMetrics;  // fed by the server's refusals, written by "exporter"
};

struct CollectorEntry {
    std::string name;
    std::string help;
    bool byDefault = true;
    bool host = false;             // a host collector (run in the shared collection), else one of the exporter's own
    bool exporterMetrics = false;  // switched off by --web.disable-exporter-metrics
    const CollectorDef* stats = nullptr;  // a host collector's stat set
    std::function<std::shared_ptr<Collector>(const CollectorContext&)> make;
    bool closesCollection = false;  // written from the collection's host objects after the host collectors
};

// The host's collectors in Collectors() order, then the exporter's own in the order they write.
const std::vector<CollectorEntry>& CollectorRegistry();
// The entry named `name`, or nullptr.
const CollectorEntry* FindCollector(const std::string& name);
// "a, b, c": every name, for messages.
std::string CollectorNames();

// One --collector.NAME (on = true) or --no-collector.NAME (on = false) flag, in command-line order.
using CollectorSwitch = std::pair<std::string, bool>;

// The names of the collectors selected (see above), in registry order.
// THROWS ServeError "unknown collector "X" in --collector.X; valid names: ...".
std::vector<std::string> SelectCollectors(const std::vector<CollectorSwitch>& switches, bool disableDefaults,
                                          bool disableExporterMetrics);

}  // namespace Exporter
