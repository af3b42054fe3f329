/*
 * Builds the exporter from its parts and runs it until a signal stops it. Serve checks the options
 * and opens the web config. It refuses to start if the first host inventory is refused, then makes
 * the selected collectors and wraps the host ones in a SharedCollection that asks the source
 * afresh each time. It wires Routes and Access into the HTTP server's hooks and binds the sockets.
 * SignalStop is made before routes.Start and access.Start, so their threads inherit the blocked
 * signals; server.Run returns once a signal calls server.Stop, and then those threads are stopped.
 */
#include "exporter/Server.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Plinth/Service.h"
#include "exporter/Access.h"
#include "exporter/Collector.h"
#include "exporter/Log.h"
#include "exporter/Registry.h"
#include "exporter/Routes.h"
#include "exporter/SignalStop.h"
#include "exporter/SystemdSockets.h"
#include "exporter/WebConfigHolder.h"
#include "exporter/http/HttpServer.h"

namespace Exporter {
namespace {

std::unique_ptr<WebConfigHolder> OpenWebConfig(const std::string& file, Log& log) {
    try {
        // The callback holds `log` by reference; in Serve, `log` is declared before the holder and
        // so outlives it. Reports with `failed` set go out as warnings, all others as info.
        return std::make_unique<WebConfigHolder>(file, [&log](bool failed, const std::string& message) {
            log.Write(failed ? LogLevel::kWarn : LogLevel::kInfo, message);
        });
    } catch (const WebConfigError& e) {
        // Rewrapped so that a bad web config reaches Serve's caller as a ServeError like every
        // other start-up refusal.
        throw ServeError(e.what());
    }
}

// The library's messages as log lines: errors, warnings and information at their levels, its
// trace as debug (or always, with -v).
LibraryMessages::Forward LibraryLog(Log& log, bool verbose) {
    // Apart from trace, each level is mapped directly: error and warning keep their level, and any
    // other non-trace level is written as info.
    return [&log, verbose](const std::string& logger, uint32_t level, const std::string& text) {
        using Logger = Plinth::Service::Logger;
        const LogFields fields{{"logger", logger}};
        if (level == Logger::LOG_ERROR) return log.Write(LogLevel::kError, text, fields);
        if (level == Logger::LOG_WARNING) return log.Write(LogLevel::kWarn, text, fields);
        if (level != Logger::LOG_TRACE) return log.Write(LogLevel::kInfo, text, fields);
        log.Write(LogLevel::kDebug, text, fields, verbose);
    };
}

// The selected collectors, made by their factories: the host's (run in the shared collection) and
// the exporter's own (run per scrape).
struct Chosen {
    std::vector<std::shared_ptr<Collector>> host;
    std::vector<std::string> hostNames;
    std::size_t hostWide = 0;  // the first host collectors, run whatever the deadline
    std::vector<std::shared_ptr<Collector>> own;
    std::shared_ptr<Collector> trailer;  // the VM info, when chosen
};

// Each name must be a registry name, as CheckServeOptions' selection provides, since
// FindCollector's result is dereferenced. A collector that closes the collection becomes the
// trailer, and a later one replaces an earlier one. Non-host collectors go to `own`. Host
// collectors keep their name at the same index, so hostNames[i] always describes host[i].
Chosen MakeCollectors(const std::vector<std::string>& selected, const CollectorContext& context) {
    Chosen made;
    for (const std::string& name : selected) {
        const CollectorEntry& entry = *FindCollector(name);
        if (entry.closesCollection) {
            made.trailer = entry.make(context);
        } else if (!entry.host) {
            made.own.push_back(entry.make(context));
        } else {
            made.host.push_back(entry.make(context));
            made.hostNames.push_back(name);
            // This counts the host-wide collectors among the chosen ones; SharedCollection
            // receives only the count.
            made.hostWide += entry.stats->hostWide ? 1 : 0;
        }
    }
    return made;
}

// The collection scrapes share: the host's VMs and vNIC ports (all the collectors ask by) taken
// afresh for each, a refused inventory logged when its refusal first appears.
std::unique_ptr<SharedCollection> ShareCollection(const Chosen& made, Client::HostSource& source, Log& log,
                                                  std::string& refusal) {
    // Runs at the start of each collection. A refusal is logged only when its text differs from
    // the last one seen, so a lasting refusal is logged once, and again only after it clears and
    // comes back. The objects are returned even when refused.
    auto begin = [&source, &log, &refusal]() -> std::shared_ptr<const Client::HostObjects> {
        std::string why;
        auto objects = std::make_shared<Client::HostObjects>(source.Objects(why, Client::Listing::VmsAndPorts));
        // `refusal` is Serve's string, which is empty after the start-up check, so the first
        // refusal after start is always logged.
        if (!why.empty() && why != refusal) log.Write(LogLevel::kWarn, why);
        refusal = why;
        return objects;
    };
    // Returns null when the source reports nothing changed since `since`; otherwise it returns a
    // fresh listing, and that listing's refusal reason is dropped.
    auto now = std::make_shared<LookAgain>([&source](const Client::HostObjects& since) -> std::shared_ptr<const Client::HostObjects> {
        if (source.Unchanged(since)) return nullptr;
        std::string why;
        return std::make_shared<Client::HostObjects>(source.ObjectsNow(why, Client::Listing::VmsAndPorts));
    });
    // Runs host collector i on the given listing and times it. The result starts as failed with
    // zero seconds, and `success` is whatever Collect returns.
    auto step = [&made, now](std::size_t i, const Client::HostObjects& host) {
        CollectorResult result{made.hostNames[i], false, 0, {}};
        const Clock::time_point start = Clock::now();
        result.success = made.host[i]->Collect(ScrapeState{&host, nullptr, start, 0, now.get(), &result}, result.text);
        result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return result;
    };
    auto trailer = [&made](const Client::HostObjects& host) {
        std::string text;
        if (made.trailer) made.trailer->Collect(ScrapeState{&host, nullptr, Clock::now(), 0}, text);
        return text;
    };
    // The lambdas hold `made`, `source`, `log` and `refusal` by reference; all four live in Serve
    // for as long as the collection does.
    return std::make_unique<SharedCollection>(made.hostNames, begin, step, trailer, made.hostWide);
}

void LogListening(Log& log, bool tls, std::string host, unsigned short port) {
    if (host.empty()) host = "[::]";
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    log.Write(LogLevel::kInfo, std::string("listening on ") + (tls ? "https://" : "http://") + host + ':' + std::to_string(port));
}

// Binds every listen address, or takes systemd's sockets, and logs each.
void ListenAll(Http::Server& server, const ServeOptions& options, const CheckedOptions& checked, Log& log, bool tls) {
    try {
        if (options.systemdSocket) {
            // Each adopted descriptor reports its own bound host and port. With systemd,
            // `checked.addresses` is empty, so the loop below binds nothing more.
            for (int fd : SystemdListenSockets()) {
                const auto [host, port] = server.Adopt(fd);
                LogListening(log, tls, host, port);
            }
        }
        for (const ListenAddress& address : checked.addresses) {
            LogListening(log, tls, address.host, server.Listen(address.host, static_cast<unsigned short>(address.port)));
        }
    } catch (const Http::ListenError& e) {
        throw ServeError(e.what());
    }
}

}  // namespace

int Serve(const ServeOptions& options, Client::HostSource& source, StatsRegistry::KELStats& stats,
          const Client::StatNames& statNames, std::ostream& err) {
    // Bad options throw here, before the log, web config or sockets exist.
    const CheckedOptions checked = CheckServeOptions(options);
    Log log(err, checked.logFormat, checked.logLevel);
    const std::unique_ptr<WebConfigHolder> web = OpenWebConfig(options.webConfig, log);
    LibraryMessages messages(LibraryLog(log, options.verbose));
    std::string refusal;
    // Serve refuses to start if the inventory is refused here. Afterwards `refusal` is empty and
    // is shared with the collection's `begin` step.
    source.Objects(refusal, Client::Listing::VmsAndPorts);
    if (!refusal.empty()) throw ServeError(refusal);
    const CollectorContext context{&stats, &statNames, &messages, std::make_shared<RequestsCollector>(options.telemetryPath),
                                   std::make_shared<OperatorMetrics>(log, *web)};
    const Chosen made = MakeCollectors(checked.collectors, context);
    // An empty selection is allowed; it only produces a warning.
    if (checked.collectors.empty()) log.Write(LogLevel::kWarn, "no collector is enabled: the answers hold no family");
    const std::unique_ptr<SharedCollection> collection = ShareCollection(made, source, log, refusal);
    Access access(*web, log, *context.operatorMetrics);
    Routes routes(RouteSettings{options.telemetryPath, options.maxRequests, options.defaultScrapeTimeout}, *collection,
                  made.hostNames, made.own, [&access](Http::Response res) { return access.Finish(std::move(res)); });
    Http::Hooks hooks;
    hooks.handler = [&routes](const Http::Request& req, Http::Responder respond) { routes.Handle(req, std::move(respond)); };
    // The lambda holds its own shared_ptr to the request counter, so the counter lives as long as
    // the hook does.
    hooks.count = [requests = context.requests](const std::string& path, int status) { requests->Count(path, status); };
    access.Install(hooks);
    Http::Options httpOptions;
    httpOptions.headerTimeout = options.readTimeout;
    httpOptions.writeTimeout = options.writeTimeout;
    Http::Server server(httpOptions, std::move(hooks));
    ListenAll(server, options, checked, log, web->Tls());
    // This must come before routes.Start and access.Start so that their threads start with the
    // three signals blocked. SIGTERM or SIGINT calls server.Stop, which makes Run return; SIGHUP
    // reloads the web config.
    SignalStop stop([&server] { server.Stop(); }, [&web] { web->Reload(); });
    routes.Start();
    access.Start();
    server.Run();
    routes.Stop();  // the tasks left answer nothing: the server has stopped
    access.Stop();
    return 0;
}

}  // namespace Exporter
