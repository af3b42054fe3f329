// `tarnstats serve`: the exporter, wired into the tool's command table. The only file of the
// tool that sees the exporter.
#include "exporter/Server.h"
#include "tools/Command.h"
#include "tools/ToolError.h"

namespace Tool {
namespace {

// The collectors switched on and off by name (the tool's options know nothing of collectors).
std::vector<std::string> collectorsOn;
std::vector<std::string> collectorsOff;
std::string logLevel = "info";
std::string logFormat = "logfmt";
std::string telemetryPath = "/metrics";

void AddServeOptions(CLI::App& serve, Options& o) {
    serve.add_option("--web.listen-address,--listen", o.listen, "Address and port to listen on; port 0 picks a free one")
        ->type_name("ADDR:PORT")
        ->capture_default_str();
    serve.add_option("--web.config.file,--web-config", o.webConfig, "TLS and basic authentication (tls_server_config, basic_auth_users)")
        ->type_name("FILE");
    serve.add_option("--web.max-requests,--max-requests", o.maxRequests, "Scrapes of /metrics in flight at most; more get 503")
        ->check(CLI::Range(1u, 1000u))
        ->capture_default_str();
    serve.add_option("--web.telemetry-path", telemetryPath, "Path under which the metrics are served")
        ->capture_default_str();
    serve.add_option("--log.level", logLevel, "debug, info, warn or error; warn and error leave out refusal lines")
        ->capture_default_str();
    serve.add_option("--log.format", logFormat, "logfmt or json: the form of every log line")->capture_default_str();
    // One flag pair per host collector, named as tarnstats_scrape_collector_success names it; any
    // --collector.NAME runs only the collectors so named. Left out of --help: docs/exporter.md lists them.
    for (const std::string& name : Exporter::HostCollectorNames()) {
        serve.add_flag_callback("--collector." + name, [name] { collectorsOn.push_back(name); })->group("");
        serve.add_flag_callback("--no-collector." + name, [name] { collectorsOff.push_back(name); })->group("");
    }
}

int RunServeCommand(Context& c) {
    Exporter::ServeOptions serve;
    serve.listen = c.options.listen;
    serve.webConfig = c.options.webConfig;
    serve.maxRequests = c.options.maxRequests;
    serve.verbose = c.options.verbose;
    serve.collectors = collectorsOn;
    serve.noCollectors = collectorsOff;
    serve.logLevel = logLevel;
    serve.logFormat = logFormat;
    serve.telemetryPath = telemetryPath;
    try {
        return Exporter::Serve(serve, *c.host, *c.stats, *c.statNames, c.err);
    } catch (const Exporter::ServeError& e) {
        throw UsageError(e.what());
    }
}

}  // namespace

extern const Command kServeCommand;
const Command kServeCommand{"serve", "Serve the host's stats to Prometheus over HTTP(S) until SIGTERM or SIGINT", true, true,
                            AddServeOptions, RunServeCommand};

}  // namespace Tool
