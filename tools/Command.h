// The tool's command table: each command is an entry (name, help, what it needs, and `bind`) defined
// in a file of its own. `bind` adds the command's own options (one struct per command, kept by the
// runner it returns) to its subcommand; main adds the global options and every entry's subcommand,
// parses once, picks the host and runs the runner of the command given. main only dispatches.
//
// Throws: a runner throws UsageError for bad usage or input (main reports it and exits with
// kExitBadInput); anything else only for failures no input explains.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "client/HostSource.h"
#include "client/StatNames.h"
#include "tarnstats/KELStats.h"
#include "tools/Runs.h"

namespace Tool {

// The options before the command, which pick the host and the library's messages.
struct GlobalOptions {
    std::string hostFile;       // --host (builds with the simulator)
    std::string inventoryFile;  // --inventory
    std::string motionSeed;     // --motion (builds with the simulator)
    // --churn and its settings (builds with the simulator)
    std::string churnSeed;
    double churnEvery = 0;   // --churn-every SECONDS; 0: a step per collection
    double churnRate = 1;    // --churn-rate FACTOR
    unsigned churnLag = 2;   // --churn-lag STEPS
    std::string churnJournal;
    bool verbose = false;
};

// --format FORMAT, --json, --prometheus, --no-header and -H, for the commands that write tables.
struct FormatOptions {
    bool json = false;        // --json, as --format json
    bool prometheus = false;  // --prometheus, as --format prometheus
    std::string format;       // --format
    bool noHeader = false;
    bool human = false;       // -H

    // The format asked for (Table by default). THROWS UsageError for a format the command does not
    // write (Prometheus only where `prometheus`), for --json or --prometheus beside another
    // --format, for --no-header with JSON or Prometheus and for -H with anything but a table.
    Format Of(bool prometheus = false) const;
};

// STAT [INSTANCE...], -r and --all, for get and watch.
struct RequestOptions {
    std::vector<std::string> request;
    std::vector<std::vector<std::string>> moreRequests;
    bool all = false;
    // The request and the -r requests, in order.
    std::vector<std::vector<std::string>> Requests() const;
};

// What a command runs with. `host` is set for commands that read the host, `stats` and
// `statNames` for those that use the library.
struct Context {
    const GlobalOptions& global;
    Client::HostSource* host = nullptr;
    StatsRegistry::KELStats* stats = nullptr;
    const Client::StatNames* statNames = nullptr;
    std::ostream& out;
    std::ostream& err;
};

using Runner = std::function<int(Context& context)>;

struct Command {
    const char* name;
    const char* help;
    bool readsHost;  // the host's tree is read (the host is picked and, simulated, installed first)
    bool usesLibrary;
    Runner (*bind)(CLI::App& command);
};

extern const Command kListCommand;
extern const Command kGetCommand;
extern const Command kWatchCommand;
extern const Command kSchemaCommand;
extern const Command kReadCommand;
extern const Command kInstancesCommand;
extern const Command kCheckCommand;
extern const Command kVmsCommand;
extern const Command kTopCommand;
extern const Command kServeCommand;  // app/ServeCommand.cpp: the only part of the program that sees the exporter

// STAT [INSTANCE...], -r and --all to `r`, -H to `f`.
void AddRequestOptions(CLI::App& command, RequestOptions& r, FormatOptions& f);

// --format FORMAT, its aliases --json (and --prometheus, where `prometheus`) and --no-header.
void AddFormatOptions(CLI::App& command, FormatOptions& f, bool prometheus = false);

// Whether stat `id` matches `pattern`: a stat id, or a shell wildcard pattern matching its name,
// name@objectType or object type without regard to case; "" matches every stat.
bool StatMatches(const StatNames& statNames, long id, const std::string& pattern);

// A decimal count from `min` to `max` for option `name`. THROWS UsageError.
unsigned long Count(const std::string& text, const char* name, unsigned long min, unsigned long max);
// A decimal number of seconds (fractions allowed) from 0 to `max` for option `name`. THROWS UsageError.
double Seconds(const std::string& text, const char* name, double max);

}  // namespace Tool
