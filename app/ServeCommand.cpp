// `tarnstats serve`: the exporter, wired into the tool's command table. The only file of the
// program that sees the exporter. Its options are the exporter's ServeOptions, bound here; the
// collector flags come from the exporter's registry, a pair per collector.
#include <memory>

#include "exporter/Registry.h"
#include "exporter/Server.h"
#include "tools/Command.h"
#include "tools/ToolError.h"

namespace Tool {
namespace {

constexpr const char* kCollectorFlag = "--collector.";
constexpr const char* kNoCollectorFlag = "--no-collector.";

void AddWebOptions(CLI::App& serve, Exporter::ServeOptions& o) {
    serve.add_option("--web.listen-address,--listen", o.listen,
                     std::string("Address and port to listen on, repeatable: each is served (default ") +
                         Exporter::kDefaultListenAddress + "); port 0 picks a free one")
        ->type_name("ADDR:PORT");
    serve.add_flag("--web.systemd-socket", o.systemdSocket, "Serve the listening sockets systemd passes (socket activation)");
    serve.add_option("--web.config.file,--web-config", o.webConfig, "TLS and basic authentication (tls_server_config, basic_auth_users)")
        ->type_name("FILE");
    serve.add_option("--web.max-requests,--max-requests", o.maxRequests, "Scrapes of the metrics in flight at most; more get 503")
        ->check(CLI::Range(1u, 1000u))
        ->capture_default_str();
    serve.add_option("--web.telemetry-path", o.telemetryPath, "Path under which the metrics are served")->capture_default_str();
    serve.add_flag("--web.disable-exporter-metrics", o.disableExporterMetrics,
                   "Leave out the exporter's own process_*, request and build families");
    serve.add_option("--log.level", o.logLevel, "debug, info, warn or error; warn and error leave out refusal lines")
        ->capture_default_str();
    serve.add_option("--log.format", o.logFormat, "logfmt or json: the form of every log line")->capture_default_str();
}

// One flag pair per collector of the registry; which applies is read from the order given (the
// later of two flags for one name wins), after parsing.
void AddCollectorOptions(CLI::App& serve, Exporter::ServeOptions& o) {
    serve.add_flag("--collector.disable-defaults", o.disableDefaults,
                   "Switch every collector off but those named by --collector.NAME")
        ->group("Collectors");
    for (const Exporter::CollectorEntry& e : Exporter::CollectorRegistry()) {
        const std::string state = std::string(" (default ") + (e.byDefault ? "on" : "off") +
                                  (e.exporterMetrics ? ", off with --web.disable-exporter-metrics)" : ")");
        serve.add_flag(kCollectorFlag + e.name)->description("Run " + e.name + state + ": " + e.help)->group("Collectors");
        serve.add_flag(kNoCollectorFlag + e.name)->description("Leave out " + e.name)->group("Collectors");
    }
    // An unknown --collector.NAME stays with serve (global options go before the command) and is
    // refused with the list of names (Registry.h).
    serve.allow_extras();
    serve.fallthrough(false);
    serve.callback([&serve, &o] {
        const std::string prefixes[] = {kCollectorFlag, kNoCollectorFlag};
        std::vector<std::string> words;
        for (const CLI::Option* option : serve.parse_order()) words.push_back(option->get_name());
        for (const std::string& extra : serve.remaining()) {
            if (extra.rfind(kCollectorFlag, 0) != 0 && extra.rfind(kNoCollectorFlag, 0) != 0) {
                throw CLI::ExtrasError({extra});
            }
            words.push_back(extra);
        }
        for (const std::string& word : words) {
            for (const std::string& prefix : prefixes) {
                if (word.rfind(prefix, 0) == 0 && word != "--collector.disable-defaults") {
                    o.collectors.emplace_back(word.substr(prefix.size()), prefix == kCollectorFlag);
                }
            }
        }
    });
}

Runner BindServe(CLI::App& serve) {
    auto o = std::make_shared<Exporter::ServeOptions>();
    AddWebOptions(serve, *o);
    AddCollectorOptions(serve, *o);
    serve.footer(
        "Every --collector.NAME and --no-collector.NAME switches one collector on or off after the defaults\n"
        "(all off with --collector.disable-defaults); the later of two flags for one name wins. An unknown\n"
        "NAME is refused with the list of names; a selection that leaves none logs a warning.");
    return [o](Context& c) {
        o->verbose = c.global.verbose;
        try {
            return Exporter::Serve(*o, *c.host, *c.stats, *c.statNames, c.err);
        } catch (const Exporter::ServeError& e) {
            throw UsageError(e.what());
        }
    };
}

}  // namespace

const Command kServeCommand{"serve", "Serve the host's stats to Prometheus over HTTP(S) until SIGTERM or SIGINT", true, true,
                            BindServe};

}  // namespace Tool
