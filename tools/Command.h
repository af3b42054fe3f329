// The tool's commands as one table: each command is an entry (name, help, its options, how it
// runs) defined in a file of its own; main adds every entry of the table to the command line,
// picks the host and runs the one asked for.
//
// Throws: a command's run throws UsageError for bad usage or input (main reports it and exits
// with kExitBadInput); anything else only for failures no input explains.
#pragma once

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "client/HostSource.h"
#include "client/StatNames.h"
#include "tarnstats/KELStats.h"
#include "tools/Commands.h"

namespace Tool {

// Every option of every command; each command reads its own.
struct Options {
    std::string hostFile;       // --host (builds with the simulator)
    std::string inventoryFile;  // --inventory
    std::string motionSeed;     // --motion (builds with the simulator)
    bool verbose = false;
    bool json = false;        // --json, as --format json
    bool prometheus = false;  // --prometheus, as --format prometheus
    std::string format;       // --format
    bool noHeader = false;
    bool all = false;         // get --all
    bool human = false;
    std::string pattern;
    std::string interval = "2";
    std::string count = "0";
    std::vector<std::string> request;
    std::vector<std::vector<std::string>> moreRequests;
    std::string node = "/";
    std::string depth = "-";
    std::vector<std::string> keys;
    std::string listen = ":9940";
    std::string webConfig;
    unsigned maxRequests = 4;
    bool batch = false;           // top -b
    std::string sortKey = "cpu";  // top -s

    // The format asked for (Table by default). THROWS UsageError for a format the command does not
    // write (Prometheus only where `prometheus`), for --json or --prometheus beside another
    // --format, for --no-header with JSON or Prometheus and for -H with anything but a table.
    Format FormatOf(bool prometheus = false) const;
    // The request and the -r requests, in order.
    std::vector<std::vector<std::string>> Requests() const;
};

// What a command runs with. `host` is set for commands that read the host, `stats` and
// `statNames` for those that use the library.
struct Context {
    const Options& options;
    Client::HostSource* host = nullptr;
    StatsRegistry::KELStats* stats = nullptr;
    const Client::StatNames* statNames = nullptr;
    std::ostream& out;
    std::ostream& err;
};

struct Command {
    const char* name;
    const char* help;
    bool readsHost;  // the host's tree is read (the host is picked and, simulated, installed first)
    bool usesLibrary;
    void (*addOptions)(CLI::App& command, Options& options);
    int (*run)(Context& context);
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

// STAT [INSTANCE...] and -r, and -H, for get and watch.
void AddRequestOptions(CLI::App& command, Options& o);

// --format FORMAT, its aliases --json (and --prometheus, where `prometheus`) and --no-header.
void AddFormatOptions(CLI::App& command, Options& o, bool prometheus = false);

// Whether stat `id` matches `pattern`: a stat id, or a shell wildcard pattern matching its name,
// name@objectType or object type without regard to case; "" matches every stat.
bool StatMatches(const StatNames& statNames, long id, const std::string& pattern);

// A decimal count from `min` to `max` for option `name`. THROWS UsageError.
unsigned long Count(const std::string& text, const char* name, unsigned long min, unsigned long max);
// A decimal number of seconds (fractions allowed) from 0 to `max` for option `name`. THROWS UsageError.
double Seconds(const std::string& text, const char* name, double max);

}  // namespace Tool
