// What the tool's commands do, apart from their command lines (Command.h). Each writes its result to `out`, its reasons for a missing value to `err`
// (one line each, "tarnstats: ..."), and returns an ExitStatus.
//
// Throws: UsageError for bad usage or input (main reports it and exits with kExitBadInput);
// anything else only for failures no input explains.
// REQUIRES for RunGet, RunWatch, RunRead, RunInstances and RunCheck: the host's sysinfo tree can
// be read. RunGet and RunWatch take the host's objects from `source` (each round of a watch
// afresh) and THROW UsageError when its inventory is refused.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "Plinth/Ref.h"
#include "client/HostSource.h"
#include "tarnstats/KELStats.h"
#include "client/StatNames.h"

namespace Tool {

using Client::StatNames;

enum class Format { Table, Csv, Json, Prometheus };

struct GetOptions {
    bool human = false;   // table values in scaled units (Units.h) instead of the kernel's
    bool header = true;   // header lines in tables and CSV
    bool all = false;     // every stat with every instance (`requests` then empty)
};

struct WatchOptions {
    double interval = 2;      // seconds from the start of one round to the next
    unsigned long count = 0;  // rounds; 0: until interrupted
};

// Every stat with id, name, object type, unit, value type, rollup, label and attribute names
// (Table or Json). A non-empty `pattern` keeps the stats whose name, name@objectType or object
// type it matches as a shell wildcard pattern, without regard to case; THROWS UsageError when
// it matches none. Table and Csv carry a header line when `header`.
int RunList(const StatNames& statNames, Format format, std::ostream& out, std::ostream& err, const std::string& pattern = "",
            bool header = true);

// `requests`: one STAT [INSTANCE...] word list per request; STAT may be a pattern (as RunList's),
// one request per stat it matches. Printed as Sample.h says (Table, Csv, Json) or as Prometheus
// text. THROWS UsageError for a pattern that matches no stat. kExitNoValue when any request yields
// no value (the other requests are still printed); the reason is one line in the user's terms
// (Requests.h NoValueReason), the library's own messages only appear in its log.
int RunGet(const StatNames& statNames, StatsRegistry::KELStats& stats, Client::HostSource& source,
           const std::vector<std::vector<std::string>>& requests, Format format, std::ostream& out, std::ostream& err,
           const GetOptions& options = {});

// RunGet's output, `watch.count` times (0: forever), every `watch.interval` seconds: a table after a
// line "# round N", CSV under one header, one JSON line per round. Every value is shown as the library gives it: a per-interval count
// (value type delta) is the count of the kernel's last collection interval and is never
// differenced; the catalogue has no value that only grows, so no rate is derived. Returns the
// status of the last round.
int RunWatch(const StatNames& statNames, StatsRegistry::KELStats& stats, Client::HostSource& source,
             const std::vector<std::vector<std::string>>& requests, const WatchOptions& watch, std::ostream& out,
             std::ostream& err, const GetOptions& options = {}, Format format = Format::Table);

// The node named by `node` (SchemaView.h) and its subtree down to `depth` levels (-1: all).
int RunSchema(const std::string& node, int depth, std::ostream& out);

// Reads the record of a leaf for `keys` (one per instance level from the top down; integer levels
// take decimal numbers up to 9223372036854775807) and prints it field by field. kExitNoValue
// when the tree holds no such record (the kernel access error is the reason).
int RunRead(const std::string& node, const std::vector<std::string>& keys, std::ostream& out, std::ostream& err);

// Lists the instances of an instance node below `keys` (one per instance level above it), one per
// line (Table), as CSV under the header "instance" or as JSON. kExitNoValue when the path names no
// instance (the kernel access error is the reason).
int RunInstances(const std::string& node, const std::vector<std::string>& keys, std::ostream& out, std::ostream& err,
                 Format format = Format::Table, bool header = true);

// Compares the node hashes the host publishes with the compiled-in schema's for every node the
// library reads (SchemaCheck.h): one line per mismatch on `out`, then a summary line.
// kExitOk when all match, kExitMismatch otherwise, kExitNoValue when the host publishes none.
int RunCheck(std::ostream& out, std::ostream& err);

}  // namespace Tool
