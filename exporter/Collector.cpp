/*
 * Gives each collector kind its Collect: the host-stat collector hands its read node to CollectOne
 * and passes the outcome back, while the others write the exporter's own families straight from
 * the scrape's state, the request counters, the schema check or the build strings. Host collectors
 * add their dropped-value counts to the scrape's `changes` when one is given. Each of these
 * Collect methods appends only to `out`; the host-stat one appends nothing when it fails, and the
 * others always report success.
 */
#include "exporter/Collector.h"

#include <algorithm>
#include <cstdio>

#include "Keel/KeelException.h"
#include "client/Exposition.h"
#include "client/SchemaCheck.h"

namespace Exporter {
namespace {

using Client::AppendFamilyHeader;
using Client::AppendSample;

// Formats with up to nine significant digits, so 1.5 gives "1.5" and 1e10 gives "1e+10"; 64 bytes
// hold any double printed this way.
std::string Number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

}  // namespace

StatCollector::StatCollector(StatsRegistry::KELStats& stats, const Client::StatNames& statNames,
                             const LibraryMessages& messages, CollectorDef def)
    : stats_(stats), statNames_(statNames), messages_(messages), def_(std::move(def)) {}

bool StatCollector::Collect(const ScrapeState& scrape, std::string& out) {
    // `scrape.host` is dereferenced, so it must be set; a null `scrape.now` becomes an empty
    // LookAgain, which means no second look at the host.
    CollectorResult result = CollectOne(stats_, statNames_, *scrape.host, messages_, def_, scrape.now ? *scrape.now : LookAgain{});
    // The dropped counts are added even when the collector failed, because values left out on a
    // failed read still count as dropped.
    if (scrape.changes) {
        scrape.changes->vanished += result.vanished;
        scrape.changes->changed += result.changed;
    }
    if (result.success) {
        // Moving avoids copying the text when `out` holds nothing yet; otherwise the text is
        // appended after what is there.
        if (out.empty()) {
            out = std::move(result.text);  // the usual case: the text is the collector's alone
        } else {
            out += result.text;
        }
    }
    return result.success;
}

bool VmInfoCollector::Collect(const ScrapeState& scrape, std::string& out) {
    // The writer gets no stat samples, so Print emits only the tarnstats_vm_info family, and
    // nothing at all when the host has no VMs.
    Client::MetricsWriter writer;
    writer.AddVmInfo(*scrape.host);
    writer.Print(out);
    return true;
}

// `scrape.collection` must be set; its collectors are listed in the collection's own order, and
// each gets one success sample and one duration sample.
bool ScrapeCollector::Collect(const ScrapeState& scrape, std::string& out) {
    AppendFamilyHeader(out, "tarnstats_scrape_collector_success",
                       "Whether the collector's stats were read without a failure (1) or left out (0).", "gauge");
    for (const auto& c : scrape.collection->collectors) {
        AppendSample(out, "tarnstats_scrape_collector_success", {{"collector", c.name}}, c.success ? "1" : "0");
    }
    AppendFamilyHeader(out, "tarnstats_scrape_collector_duration_seconds",
                       "Time the collector took in the collection this scrape got, in seconds.", "gauge");
    for (const auto& c : scrape.collection->collectors) {
        AppendSample(out, "tarnstats_scrape_collector_duration_seconds", {{"collector", c.name}}, Number(c.seconds));
    }
    AppendFamilyHeader(out, "tarnstats_exporter_dropped_values_total",
                       "Values left out of collections because the host changed while they were read: reason "
                       "\"vanished\" counts the library's failed reads of an instance that was gone (the collector was "
                       "read again), \"changed\" the values of a world, world group or vNIC port that passed to another VM.",
                       "counter");
    AppendSample(out, "tarnstats_exporter_dropped_values_total", {{"reason", "vanished"}}, std::to_string(scrape.collection->vanished));
    AppendSample(out, "tarnstats_exporter_dropped_values_total", {{"reason", "changed"}}, std::to_string(scrape.collection->changed));
    AppendFamilyHeader(out, "tarnstats_exporter_collections_total",
                       "Collections of the host's stats run since the exporter started.", "counter");
    AppendSample(out, "tarnstats_exporter_collections_total", {}, std::to_string(scrape.collections));
    AppendFamilyHeader(out, "tarnstats_exporter_scrape_duration_seconds",
                       "Time this scrape waited for and built its answer, in seconds.", "gauge");
    // The duration runs up to the moment this family is written, so anything appended to the
    // answer after it is not counted.
    AppendSample(out, "tarnstats_exporter_scrape_duration_seconds", {},
                 Number(std::chrono::duration<double>(Clock::now() - scrape.start).count()));
    return true;
}

bool SchemaCollector::Collect(const ScrapeState&, std::string& out) {
    std::size_t mismatches = 0;
    // Only KeelException is caught here; any other exception from CheckSchema reaches the caller.
    try {
        mismatches = Client::CheckSchema().size();
    } catch (const Keel::Lib::KeelException&) {
        return true;  // the host publishes no node hashes: nothing to say
    }
    AppendFamilyHeader(out, "tarnstats_schema_compatible",
                       "Whether every sysinfo node the library reads has the compiled-in hash on this host (1) or not (0).",
                       "gauge");
    AppendSample(out, "tarnstats_schema_compatible", {}, mismatches == 0 ? "1" : "0");
    AppendFamilyHeader(out, "tarnstats_schema_mismatched_nodes",
                       "Sysinfo nodes the library reads that are missing on this host or hash differently.", "gauge");
    AppendSample(out, "tarnstats_schema_mismatched_nodes", {}, std::to_string(mismatches));
    return true;
}

// Every known handler starts with each listed code at zero, so those series exist before the first
// request arrives.
RequestsCollector::RequestsCollector(const std::string& metricsPath) : handlers_{"/", metricsPath, "/-/healthy", "/-/ready"} {
    // 405 and 400 come from the server before any handler; 401 and 503 from authentication.
    for (const std::string& handler : handlers_) {
        for (int code : {200, 400, 401, 405, 503}) counts_[{handler, code}] = 0;
    }
    for (int code : {400, 401, 404, 405, 503}) counts_[{"other", code}] = 0;
}

void RequestsCollector::Count(const std::string& path, int status) {
    // The lookup needs no lock because `handlers_` is const; any path outside it is counted under
    // "other".
    const bool known = std::find(handlers_.begin(), handlers_.end(), path) != handlers_.end();
    std::lock_guard<std::mutex> lock(mutex_);
    // A status that was not pre-seeded gets its own entry on first use, starting from zero.
    ++counts_[{known ? path : "other", status}];
}

bool RequestsCollector::Collect(const ScrapeState&, std::string& out) {
    AppendFamilyHeader(out, "tarnstats_exporter_requests_total",
                       "HTTP requests the exporter answered, by handler and status code.", "counter");
    std::lock_guard<std::mutex> lock(mutex_);
    // The map's order is by handler string and then by code, so the output is sorted that way.
    for (const auto& c : counts_) {
        AppendSample(out, "tarnstats_exporter_requests_total",
                     {{"handler", c.first.first}, {"code", std::to_string(c.first.second)}}, std::to_string(c.second));
    }
    return true;
}

bool BuildCollector::Collect(const ScrapeState&, std::string& out) {
    AppendFamilyHeader(out, "tarnstats_build_info", "The exporter's version, source revision, branch and compiler; value 1.",
                       "gauge");
    AppendSample(out, "tarnstats_build_info",
                 {{"version", version_}, {"revision", revision_}, {"branch", branch_}, {"compiler", compiler_}}, "1");
    return true;
}

}  // namespace Exporter
