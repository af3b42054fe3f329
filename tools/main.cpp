// tarnstats: the stats of a simulated host, read through the library, and the sysinfo schema.
//
//   tarnstats [--host FILE] [-v] list [--json] [PATTERN]
//   tarnstats [--host FILE] [-v] get [--json | --prometheus | -H] STAT [INSTANCE...] [-r STAT [INSTANCE...]]...
//   tarnstats [--host FILE] [-v] watch [--interval S] [--count N] [-H] STAT [INSTANCE...] [-r ...]...
//   tarnstats schema [--depth N] [NODE | PATH]
//   tarnstats [--host FILE] read NODE [KEY...]
//   tarnstats [--host FILE] [-v] serve [--listen ADDR:PORT] [--web-config FILE] [--max-requests N]
//   tarnstats [--host FILE] instances NODE [KEY...]
//   tarnstats [--host FILE] check
//
// Exit status: 0 success, 1 a request or read yields no value, 2 bad usage or input, 3 an
// internal failure, 4 (check) the host's schema differs. docs/tool.md describes the commands.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Plinth/Service.h"
#include "exporter/Server.h"
#include "sim/Tree.h"
#include "sim/Host.h"
#include "sim/HostFile.h"
#include "tarnstats/KELStats.h"
#include "tools/StatNames.h"
#include "tools/Commands.h"
#include "tools/MetadataRecords.h"
#include "tools/ToolError.h"

namespace {

// The library's messages speak of its internals: they are written only when asked for (-v).
constexpr uint32_t kVerboseLogLevels = Plinth::Service::Logger::LOG_ERROR | Plinth::Service::Logger::LOG_WARNING |
                                       Plinth::Service::Logger::LOG_TRACE;

// Must name the same subcommands main adds, because main checks the command word against it before
// CLI11 parses. kCommandList holds the same names as the message shows them.
const char* const kCommands[] = {"list", "get", "watch", "schema", "read", "instances", "check", "serve"};
const char* const kCommandList = "list, get, watch, schema, read, instances, check, serve";

constexpr const char* kExitStatuses =
    "Exit status: 0 success; 1 a request or read found no value (stderr says why); 2 bad usage or input;\n"
    "3 an internal failure; 4 (check) the host's schema differs from the compiled-in one.";

// One struct serves every subcommand: node "/" is the whole tree, and depth "-" stands for every
// level, which Run turns into -1.
struct Options {
    std::string hostFile;
    bool verbose = false;
    bool json = false;
    bool prometheus = false;
    bool human = false;
    std::string pattern;
    std::string interval = "2";
    std::string count = "0";
    std::vector<std::string> request;
    std::vector<std::vector<std::string>> moreRequests;
    std::string node = "/";
    std::string depth = "-";
    std::vector<std::string> keys;
    Exporter::ServeOptions serve;
};

// A decimal count of at least `min` for option `name`. THROWS UsageError.
unsigned long Count(const std::string& text, const char* name, unsigned long min, unsigned long max) {
    // At most 9 digits and nothing else are accepted, so "+5", "-1" and "1e3" are refused and
    // stoul cannot throw or overflow. Leading zeros pass, and both bounds are inclusive, so
    // --depth accepts 0 to 64.
    bool digits = !text.empty() && text.size() <= 9;
    for (unsigned char c : text) digits = digits && std::isdigit(c);
    if (!digits || std::stoul(text) < min || std::stoul(text) > max) {
        throw Tool::UsageError(std::string(name) + " \"" + text + "\": expected a whole number from " + std::to_string(min) +
                               " to " + std::to_string(max));
    }
    return std::stoul(text);
}

// The first word that is no option of the tool (--host takes the word after it), or "".
std::string CommandWord(int argc, char** argv) {
    // Only --host is treated as taking a value, and any other word beginning with '-' is skipped
    // alone, so "--host h.json -v get" gives "get".
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--host") {
            ++i;
            continue;
        }
        if (!word.empty() && word[0] == '-') continue;
        return word;
    }
    return "";
}

Tool::Format FormatOf(const Options& o) {
    // JSON wins when both flags are set; for get the two flags exclude each other anyway.
    if (o.json) return Tool::Format::Json;
    if (o.prometheus) return Tool::Format::Prometheus;
    return Tool::Format::Table;
}

// The host's tree with the stats' metadata records, installed for the library's accessors for as
// long as the object lives.
class InstalledHost {
public:
    // The metadata records are added before the tree is installed, so the library never sees the
    // tree without them.
    explicit InstalledHost(const Sim::Host& host) : tree_(Sim::BuildTree(host)) {
        Tool::AddMetadataRecords(*tree_);
        Sim::Install(tree_);
    }
    // Uninstalling on destruction means the object must outlive every library call that reads the
    // tree, and copying is deleted so the uninstall happens once.
    ~InstalledHost() { Sim::Install(nullptr); }
    InstalledHost(const InstalledHost&) = delete;
    InstalledHost& operator=(const InstalledHost&) = delete;

private:
    std::shared_ptr<Sim::Tree> tree_;
};

Sim::Host LoadHost(const Options& o, const CLI::App& app) {
    // Without --host the built-in sample host is used. --host with an empty value is bad input,
    // and so is a host file the loader rejects.
    if (app.count("--host") == 0) return Sim::SampleHost();
    if (o.hostFile.empty()) throw Tool::UsageError("--host needs a file name");
    try {
        return Sim::LoadHostFile(o.hostFile);
    } catch (const Sim::HostFileError& e) {
        throw Tool::UsageError(e.what());
    }
}

// THROWS UsageError when the host model refuses the host.
std::unique_ptr<InstalledHost> Install(const Sim::Host& host, const Options& o) {
    try {
        return std::make_unique<InstalledHost>(host);
    } catch (const std::invalid_argument& e) {
        // The message names the host file, or the sample host when none was given.
        throw Tool::UsageError((o.hostFile.empty() ? std::string("the sample host") : o.hostFile) + ": " + e.what());
    }
}

int Run(const Options& o, const CLI::App& app) {
    // Set before any command runs, so library messages stay silent unless -v was given.
    Plinth::Service::GetApp()->GetLogService()->SetAllLevels(o.verbose ? kVerboseLogLevels : 0u);
    // schema reads only the compiled-in schema, so it loads no host.
    if (app.got_subcommand("schema")) {
        const int depth = o.depth == "-" ? -1 : static_cast<int>(Count(o.depth, "--depth", 0, 64));
        return Tool::RunSchema(o.node, depth, std::cout);
    }

    const Sim::Host host = LoadHost(o, app);
    // Kept until Run returns, so the tree stays installed for every command below.
    const auto installed = Install(host, o);
    // read, instances and check need the installed tree but not the stat list.
    if (app.got_subcommand("read")) return Tool::RunRead(o.node, o.keys, std::cout, std::cerr);
    if (app.got_subcommand("instances")) return Tool::RunInstances(o.node, o.keys, std::cout, std::cerr);
    if (app.got_subcommand("check")) return Tool::RunCheck(std::cout, std::cerr);

    // The stat interface and its definition list are fetched only for list, serve, get and watch.
    Plinth::Ref<StatsRegistry::KELStats> stats;
    StatsRegistry::KELStatsFactory::GetKELStats(stats);
    Plinth::RefVector<StatsRegistry::StatDef> defs;
    stats->GetStatsList(defs);
    // A stat list of the wrong length or order throws logic_error here, which main reports as an
    // internal error (exit 3).
    const Tool::StatNames statNames(std::move(defs));
    if (app.got_subcommand("list")) return Tool::RunList(statNames, FormatOf(o), std::cout, o.pattern);
    if (app.got_subcommand("serve")) {
        // Copied so that the top-level -v can be passed to the server.
        Exporter::ServeOptions serve = o.serve;
        serve.verbose = o.verbose;
        try {
            return Exporter::Serve(serve, host, *stats, statNames, std::cerr);
        } catch (const Exporter::ServeError& e) {
            // A serve setup failure is reported as bad input.
            throw Tool::UsageError(e.what());
        }
    }

    std::vector<std::vector<std::string>> requests;
    // The positional request comes first, then each -r in order: o.request [A, 1] and one -r
    // vector [B, *] give [[A, 1], [B, *]].
    if (!o.request.empty()) requests.push_back(o.request);
    requests.insert(requests.end(), o.moreRequests.begin(), o.moreRequests.end());
    Tool::GetOptions options;
    options.human = o.human;
    if (app.got_subcommand("watch")) {
        Tool::WatchOptions watch;
        // Here the interval is whole seconds from 0 to 86400, and a count of 0 is allowed and, per
        // the option's help, means never stop.
        watch.interval = static_cast<unsigned>(Count(o.interval, "--interval", 0, 86400));
        watch.count = Count(o.count, "--count", 0, 999999999);
        return Tool::RunWatch(statNames, *stats, host, requests, watch, std::cout, std::cerr, options);
    }
    return Tool::RunGet(statNames, *stats, host, requests, FormatOf(o), std::cout, std::cerr, options);
}

// STAT [INSTANCE...] and -r for get and watch.
void AddRequestOptions(CLI::App* command, Options& o) {
    // Shared by get and watch, which write into the same Options fields.
    command->add_option("request", o.request, "STAT (id, name@objectType or unique name), then one INSTANCE per attribute or '*'")
        ->type_name("STAT [INSTANCE...]");
    // expected(1, ...) with allow_extra_args lets each -r take the stat and every instance word
    // after it, and each repeated -r appends its own vector.
    command->add_option("-r,--request", o.moreRequests, "Another request")
        ->type_name("STAT [INSTANCE...]")
        ->expected(1, CLI::detail::expected_max_vector_size)
        ->allow_extra_args();
    command->add_flag("-H,--human", o.human, "Write table values in scaled units (31.3 GiB, 2.4 GHz, 850 µs)");
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    CLI::App app{"The capacity and contention stats of a simulated host, read through libtarnstats.", "tarnstats"};
    // Exactly one subcommand is required, and fallthrough lets the top-level --host and -v also
    // appear after the subcommand.
    app.require_subcommand(1);
    app.fallthrough();
    app.set_version_flag("--version", std::string("tarnstats ") + TARNSTATS_VERSION);
    app.footer(kExitStatuses);
    app.add_option("--host", o.hostFile, "Read the host from a host description file instead of the built-in sample host")
        ->type_name("FILE");
    app.add_flag("-v,--verbose", o.verbose, "Also write the library's own messages (errors, warnings, trace) to stderr");

    auto* list = app.add_subcommand("list", "List the stats of the catalogue");
    list->add_flag("--json", o.json, "Write JSON");
    list->add_option("pattern", o.pattern, "Only stats whose name, name@objectType or object type match, e.g. 'net.*' or '*@vNic'")
        ->type_name("PATTERN");

    auto* get = app.add_subcommand("get", "Read stat values: STAT [INSTANCE...], more requests after -r");
    AddRequestOptions(get, o);
    auto* json = get->add_flag("--json", o.json, "Write JSON");
    auto* prometheus = get->add_flag("--prometheus", o.prometheus, "Write the Prometheus text exposition format");
    // CLI11 refuses a get that gives both --json and --prometheus.
    json->excludes(prometheus);
    get->footer(
        "One INSTANCE per attribute level (tarnstats list shows them), or none for every instance. Quote '*'\n"
        "so that the shell does not replace it with file names.\n"
        "Examples:\n"
        "  tarnstats get virtualDisk.throughput.usage@vDisk 2001 '*'   every virtual disk of world group 2001\n"
        "  tarnstats get net.throughput.usage@vNic moid-101 '*'        the vNICs of VM moid-101\n"
        "  tarnstats get -H mem.capacity.usage@host -r 42             two requests, values in scaled units\n"
        "  tarnstats get --json cpu.corecount.contention@vCpu 1001 '*'\n"
        "Exit status: 0 every request has a value; 1 a request has none (stderr says why); 2 bad usage or\n"
        "input; 3 an internal failure.");

    auto* watch = app.add_subcommand("watch", "Repeat a get every few seconds, with rates for counters");
    AddRequestOptions(watch, o);
    watch->add_option("--interval", o.interval, "Seconds between rounds (default 2)")->type_name("S");
    watch->add_option("--count", o.count, "Stop after N rounds (default: never)")->type_name("N");

    auto* schema = app.add_subcommand("schema", "Show a node of the sysinfo schema and its subtree");
    schema->add_option("node", o.node, "Node id or path (default: the whole tree)")->type_name("NODE|PATH");
    schema->add_option("--depth", o.depth, "Levels to show below the node (default: all)")->type_name("N");

    auto* read = app.add_subcommand("read", "Read one record of the host's sysinfo tree and decode it");
    read->add_option("node", o.node, "Leaf node id or path")->required()->type_name("NODE|PATH");
    read->add_option("keys", o.keys, "One key per instance level, from the top down")->type_name("KEY...");

    auto* serve = app.add_subcommand("serve", "Serve the host's stats to Prometheus over HTTP(S) until SIGTERM or SIGINT");
    serve->add_option("--listen", o.serve.listen, "Address and port to listen on; port 0 picks a free one")
        ->type_name("ADDR:PORT")
        ->capture_default_str();
    serve->add_option("--web-config", o.serve.webConfig, "TLS and basic authentication (tls_server_config, basic_auth_users)")
        ->type_name("FILE");
    serve->add_option("--max-requests", o.serve.maxRequests, "Scrapes of /metrics in flight at most; more get 503")
        ->check(CLI::Range(1u, 1000u))
        ->capture_default_str();

    auto* instances = app.add_subcommand("instances", "List the instances of an instance level of the host's tree");
    instances->add_option("node", o.node, "Instance node id or path, e.g. worldGroups/vscsi")->required()->type_name("NODE|PATH");
    instances->add_option("keys", o.keys, "One key per instance level above it, from the top down")->type_name("KEY...");

    app.add_subcommand("check", "Compare the host's sysinfo node hashes with the compiled-in schema's");

    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Caught before parsing: "--host=", a trailing --host, or --host followed by an empty word
        // would otherwise leave no usable file name.
        if (word == "--host=" || (word == "--host" && (i + 1 == argc || argv[i + 1][0] == '\0'))) {
            std::cerr << "tarnstats: --host needs a file name (tarnstats --help shows the usage)\n";
            return Tool::kExitBadInput;
        }
    }
    const std::string command = CommandWord(argc, argv);
    // An empty command word passes this check, so that the parse below reports it.
    bool known = command.empty();
    for (const char* c : kCommands) known = known || command == c;
    if (!known) {
        std::cerr << "tarnstats: unknown command \"" << command << "\": expected one of " << kCommandList
                  << " (tarnstats --help shows the usage)\n";
        return Tool::kExitBadInput;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version arrive as a ParseError with a success code, and app.exit prints
        // them and returns 0.
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
        // When no subcommand was parsed and no command word was found, the message names the
        // commands instead of CLI11's text.
        const std::string what = app.get_subcommands().empty() && command.empty()
                                     ? std::string("no command: expected one of ") + kCommandList
                                     : std::string(e.what());
        std::cerr << "tarnstats: " << what << " (tarnstats --help shows the usage)\n";
        return Tool::kExitBadInput;
    }
    try {
        // Run's return value is the exit status; a UsageError becomes 2 and any other exception 3,
        // each on one stderr line.
        return Run(o, app);
    } catch (const Tool::UsageError& e) {
        std::cerr << "tarnstats: " << e.what() << '\n';
        return Tool::kExitBadInput;
    } catch (const std::exception& e) {
        std::cerr << "tarnstats: internal error: " << e.what() << '\n';
        return Tool::kExitInternal;
    }
}
