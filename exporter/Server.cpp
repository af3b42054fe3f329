#include "exporter/Server.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "Plinth/Service.h"
#include "exporter/Collector.h"
#include "exporter/Log.h"
#include "exporter/OperatorMetrics.h"
#include "exporter/ProcessCollector.h"
#include "exporter/WebConfigHolder.h"
#include "exporter/WorkQueue.h"
#include "exporter/http/HttpServer.h"

#include <boost/asio/ssl/context.hpp>

namespace Exporter {

namespace {

constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";
constexpr double kScrapeMargin = 0.5;    // seconds kept back from the scraper's timeout, at most
constexpr double kMarginShare = 0.25;    // and at most this share of it (to write the answer)
constexpr double kMinimumScrape = 0.05;  // at least this long, whatever the scraper says
#ifdef __clang__
constexpr const char* kCompiler = "clang " __clang_version__;
#else
constexpr const char* kCompiler = "g++ " __VERSION__;
#endif
constexpr unsigned kMaxAuthWaiting = 4;  // password checks queued for the bcrypt thread; 503 beyond
constexpr std::size_t kOwnFamiliesBytes = 64 * 1024;  // the exporter's own families, with room to spare

// The landing page, linking the telemetry path `metrics` (a path of letters, digits and "/-._~").
std::string LandingPage(const std::string& metrics) {
    return "<!DOCTYPE html>\n<html><head><title>tarnstats exporter</title></head><body>\n"
           "<h1>tarnstats exporter</h1>\n<p>Capacity and contention stats of this host.</p>\n"
           "<ul><li><a href=\"" + metrics.substr(1) + "\">Metrics</a></li><li><a href=\"-/healthy\">Health</a></li>"
           "<li><a href=\"-/ready\">Readiness</a></li></ul>\n</body></html>\n";
}

// The scrape's deadline: the scraper's timeout less a margin, or the default.
Clock::time_point Deadline(const Http::Request& req, double defaultTimeout) {
    double seconds = defaultTimeout;
    const std::string header(req.Header("X-Prometheus-Scrape-Timeout-Seconds"));
    if (!header.empty()) {
        char* end = nullptr;
        errno = 0;
        const double asked = std::strtod(header.c_str(), &end);
        if (errno == 0 && end != header.c_str() && *end == '\0' && std::isfinite(asked) && asked > 0) {
            seconds = std::min(asked, defaultTimeout);
        }
    }
    seconds = std::max(seconds - std::min(kScrapeMargin, seconds * kMarginShare), kMinimumScrape);
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

bool Known(const std::string& name) {
    const auto& all = Collectors();
    return std::any_of(all.begin(), all.end(), [&](const CollectorDef& c) { return c.name == name; });
}

bool Enabled(const ServeOptions& options, const std::string& name) {
    auto in = [&](const std::vector<std::string>& list) { return std::find(list.begin(), list.end(), name) != list.end(); };
    return (options.collectors.empty() || in(options.collectors)) && !in(options.noCollectors);
}

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and every thread it starts from now on;
// calls `stop` when one of the first two arrives, and `hangup` for SIGHUP.
class SignalStop {
public:
    SignalStop(std::function<void()> stop, std::function<void()> hangup)
        : stop_(std::move(stop)), hangup_(std::move(hangup)) {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        sigaddset(&signals_, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
        waiter_ = std::thread([this] {
            const timespec tick{0, 100 * 1000 * 1000};
            while (!done_.load()) {
                const int signal = sigtimedwait(&signals_, nullptr, &tick);
                if (signal == SIGHUP) {
                    hangup_();
                } else if (signal > 0) {
                    stop_();
                    return;
                }
            }
        });
    }
    ~SignalStop() {
        done_.store(true);
        waiter_.join();
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SignalStop(const SignalStop&) = delete;
    SignalStop& operator=(const SignalStop&) = delete;

private:
    std::function<void()> stop_;
    std::function<void()> hangup_;
    sigset_t signals_;
    sigset_t previous_;
    std::atomic<bool> done_{false};
    std::thread waiter_;
};

// Collection `all` with only the collectors named in `wanted` (REQUIRES: every name is one of its).
std::shared_ptr<const Collection> Only(const Collection& all, const std::vector<std::string>& wanted) {
    auto some = std::make_shared<Collection>();
    std::size_t start = 0;
    for (std::size_t i = 0; i < all.collectors.size(); ++i) {
        if (std::find(wanted.begin(), wanted.end(), all.collectors[i].name) != wanted.end()) {
            some->body.append(all.body, start, all.ends[i] - start);
            some->collectors.push_back(all.collectors[i]);
            some->ends.push_back(some->body.size());
        }
        start = all.ends[i];
    }
    some->body.append(all.body, start, std::string::npos);  // the VM info
    return some;
}

}  // namespace

std::vector<std::string> HostCollectorNames() {
    std::vector<std::string> names;
    for (const CollectorDef& c : Collectors()) names.push_back(c.name);
    return names;
}

std::vector<std::string> CollectParameters(const std::string& query) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at <= query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(at, end - at);
        for (const char* key : {"collect[]=", "collect%5B%5D=", "collect%5b%5d="}) {
            const std::size_t n = std::char_traits<char>::length(key);
            if (pair.compare(0, n, key) == 0) names.push_back(pair.substr(n));
        }
        at = end + 1;
    }
    return names;
}

ListenAddress ParseListenAddress(const std::string& text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) throw ServeError("listen address \"" + text + "\": expected ADDR:PORT or :PORT");
    ListenAddress address;
    address.host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    if (address.host.size() >= 2 && address.host.front() == '[' && address.host.back() == ']') {
        address.host = address.host.substr(1, address.host.size() - 2);
    } else if (address.host.find(':') != std::string::npos) {
        throw ServeError("listen address \"" + text + "\": write an IPv6 address in brackets, [::1]:PORT");
    }
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) > 65535) {
        throw ServeError("listen address \"" + text + "\": the port must be a number from 0 to 65535");
    }
    address.port = std::stoi(port);
    return address;
}

int Serve(const ServeOptions& options, Client::HostSource& source, StatsRegistry::KELStats& stats,
          const Client::StatNames& statNames, std::ostream& err) {
    const ListenAddress address = ParseListenAddress(options.listen);
    const std::string& metricsPath = options.telemetryPath;
    if (metricsPath.size() < 2 || metricsPath[0] != '/' || metricsPath == "/-/healthy" || metricsPath == "/-/ready" ||
        metricsPath.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/-._~") !=
            std::string::npos) {
        throw ServeError("--web.telemetry-path " + metricsPath +
                         ": expected a path such as /metrics (letters, digits and /-._~; not /, /-/healthy or /-/ready)");
    }
    const std::string landingPage = LandingPage(metricsPath);
    if (options.maxRequests == 0) throw ServeError("--max-requests must be at least 1");
    const std::optional<LogLevel> minimum = ParseLogLevel(options.logLevel);
    if (!minimum) throw ServeError("--log.level " + options.logLevel + ": expected debug, info, warn or error");
    const std::optional<LogFormat> format = ParseLogFormat(options.logFormat);
    if (!format) throw ServeError("--log.format " + options.logFormat + ": expected logfmt or json");
    Log log(err, *format, *minimum);
    std::unique_ptr<WebConfigHolder> web;
    try {
        web = std::make_unique<WebConfigHolder>(options.webConfig, [&](bool failed, const std::string& message) {
            log.Write(failed ? LogLevel::kWarn : LogLevel::kInfo, message);
        });
    } catch (const WebConfigError& e) {
        throw ServeError(e.what());
    }
    LibraryMessages messages([&](const std::string& logger, uint32_t level, const std::string& text) {
        using Logger = Plinth::Service::Logger;
        const LogFields fields{{"logger", logger}};
        if (level == Logger::LOG_ERROR) return log.Write(LogLevel::kError, text, fields);
        if (level == Logger::LOG_WARNING) return log.Write(LogLevel::kWarn, text, fields);
        if (level != Logger::LOG_TRACE) return log.Write(LogLevel::kInfo, text, fields);
        log.Write(LogLevel::kDebug, text, fields, options.verbose);  // -v: whatever the level
    });
    std::string refusal;
    source.Objects(refusal, Client::Listing::VmsAndPorts);
    if (!refusal.empty()) throw ServeError(refusal);
    std::vector<std::unique_ptr<Collector>> hostCollectors;
    std::vector<std::string> names;
    std::size_t hostWide = 0;  // the first collectors, run whatever the deadline
    for (const std::string& name : options.collectors) {
        if (!Known(name)) throw ServeError("--collector." + name + ": no such collector");
    }
    for (const std::string& name : options.noCollectors) {
        if (!Known(name)) throw ServeError("--no-collector." + name + ": no such collector");
    }
    for (const CollectorDef& c : Collectors()) {
        if (!Enabled(options, c.name)) continue;
        hostCollectors.push_back(std::make_unique<StatCollector>(stats, statNames, messages, c));
        names.push_back(c.name);
        hostWide += c.hostWide ? 1 : 0;
    }
    VmInfoCollector vmInfo;
    // The host's VMs and vNIC ports (all the collectors ask by), taken afresh for every collection.
    auto begin = [&]() -> std::shared_ptr<const Client::HostObjects> {
        std::string why;
        auto objects = std::make_shared<Client::HostObjects>(source.Objects(why, Client::Listing::VmsAndPorts));
        if (!why.empty() && why != refusal) log.Write(LogLevel::kWarn, why);
        refusal = why;
        return objects;
    };
    auto step = [&](std::size_t i, const Client::HostObjects& host) {
        CollectorResult result{names[i], false, 0, {}};
        const Clock::time_point start = Clock::now();
        result.success = hostCollectors[i]->Collect(ScrapeState{&host, nullptr, start, 0}, result.text);
        result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return result;
    };
    auto trailer = [&](const Client::HostObjects& host) {
        std::string text;
        vmInfo.Collect(ScrapeState{&host, nullptr, Clock::now(), 0}, text);
        return text;
    };
    SharedCollection collection(names, begin, step, trailer, hostWide);
    ScrapeCollector scrapeFamilies;
    SchemaCollector schemaFamilies;
    RequestsCollector counts(metricsPath);
    BuildCollector build(TARNSTATS_VERSION, TARNSTATS_REVISION, TARNSTATS_BRANCH, kCompiler);
    ProcessCollector process;
    OperatorMetrics operatorFamilies(log, *web);
    Collector* const ownCollectors[] = {&scrapeFamilies, &schemaFamilies, &counts, &operatorFamilies, &process, &build};
    std::atomic<unsigned> inFlight{0};
    const unsigned maxRequests = options.maxRequests;

    auto text = [](int status, std::string body, const char* type = "text/plain; charset=utf-8", const char* cause = "") {
        Http::Response res;
        res.status = status;
        res.cause = cause;
        res.body = std::move(body);
        res.contentType = type;
        return res;
    };
    // The web config's extra header fields go on every answer of ours.
    auto finish = [&](Http::Response res) {
        for (const auto& header : web->Current()->config.headers) res.headers.emplace_back(header.first, header.second);
        return res;
    };
    std::unique_ptr<WorkQueue> scrapes;  // maxRequests threads: each scrape in flight has one
    std::unique_ptr<WorkQueue> checks;   // one thread: bcrypt runs for one check at a time anyway
    std::atomic<unsigned> checksWaiting{0};

    Http::Hooks hooks;
    hooks.handler = [&](const Http::Request& req, Http::Responder respond) {
        if (req.path == "/") return respond(finish(text(200, landingPage, "text/html; charset=utf-8")));
        if (req.path == "/-/healthy") return respond(finish(text(200, "Healthy\n")));
        if (req.path == "/-/ready") return respond(finish(text(200, "Ready\n")));
        if (req.path != metricsPath) return respond(finish(text(404, "Not Found\n")));
        std::vector<std::string> wanted = CollectParameters(req.query);
        for (const std::string& name : wanted) {
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                return respond(finish(text(400, "collect[]=" + name + ": no such collector or not enabled\n",
                                           "text/plain; charset=utf-8", "unknown_collector")));
            }
        }
        if (inFlight.fetch_add(1) >= maxRequests) {
            inFlight.fetch_sub(1);
            return respond(finish(text(503, "Too many scrapes in flight\n", "text/plain; charset=utf-8", "scrape_limit")));
        }
        const Clock::time_point start = Clock::now();
        const Clock::time_point deadline = Deadline(req, options.defaultScrapeTimeout);
        scrapes->Post([&, start, deadline, respond, wanted = std::move(wanted)] {
            std::string body;
            {
                // Leaves the count before answering: the client may ask again the moment it has the answer.
                struct Leave {
                    std::atomic<unsigned>& n;
                    ~Leave() { n.fetch_sub(1); }
                } leave{inFlight};
                std::shared_ptr<const Collection> result = collection.Get(deadline);
                if (!wanted.empty()) result = Only(*result, wanted);
                body.reserve(result->body.size() + kOwnFamiliesBytes);  // one copy, no growing
                body = result->body;
                const ScrapeState scrape{nullptr, result.get(), start, collection.Count()};
                for (Collector* c : ownCollectors) c->Collect(scrape, body);
            }
            respond(finish(text(200, std::move(body), kContentType)));
        });
    };
    auto decide = [&](BasicAuth::Verdict answer, const Http::Verdict& verdict) {
        if (answer == BasicAuth::Verdict::kAllowed) return verdict.Allow();
        const bool busy = answer == BasicAuth::Verdict::kBusy;
        Http::Response res = text(busy ? 503 : 401, busy ? "Too many password checks in flight\n" : "Unauthorized\n",
                                  "text/plain; charset=utf-8", busy ? "password_queue_full" : "unauthorized");
        if (answer == BasicAuth::Verdict::kDenied) res.headers.emplace_back("WWW-Authenticate", "Basic realm=\"tarnstats\"");
        verdict.Refuse(finish(std::move(res)));
    };
    // Answers that need no bcrypt (a remembered password, a malformed header) are given at once;
    // the others wait for the bcrypt thread.
    hooks.authenticate = [&](const Http::Request& req, Http::Verdict verdict) {
        std::string header(req.Header("Authorization"));
        if (const std::optional<BasicAuth::Verdict> quick = web->AuthenticateQuickly(header)) return decide(*quick, verdict);
        if (checksWaiting.fetch_add(1) >= kMaxAuthWaiting) {
            checksWaiting.fetch_sub(1);
            return verdict.Refuse(
                finish(text(503, "Too many password checks in flight\n", "text/plain; charset=utf-8", "password_queue_full")));
        }
        checks->Post([&, header = std::move(header), verdict] {
            const BasicAuth::Verdict answer = web->Authenticate(header);
            checksWaiting.fetch_sub(1);
            decide(answer, verdict);
        });
    };
    std::shared_ptr<boost::asio::ssl::context> tls;
    if (web->Tls()) {
        // The server's own context is empty: every handshake adopts the web config's current one.
        tls = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
        web->InstallTls(*tls->native_handle());
        hooks.tls = [&tls] { return tls; };
    }
    hooks.count = [&](const std::string& path, int status) { counts.Count(path, status); };
    // Counted; a line per refused request, at most one a second per code and cause: what was asked
    // and why, never a header's value.
    hooks.refused = [&](const Http::Refusal& r) {
        operatorFamilies.Count(r);
        if (r.status == 0) {
            return log.Refused(0, r.cause, "TLS handshake failed", {{"peer", r.peer}, {"reason", r.cause}, {"err", r.reason}});
        }
        log.Refused(r.status, r.cause, "request refused",
                    {{"code", r.status}, {"method", r.method}, {"path", r.path}, {"peer", r.peer}, {"reason", r.cause}});
    };
    Http::Options httpOptions;
    httpOptions.headerTimeout = options.readTimeout;
    httpOptions.writeTimeout = options.writeTimeout;
    Http::Server server(httpOptions, std::move(hooks));
    try {
        server.Listen(address.host, static_cast<unsigned short>(address.port));
    } catch (const Http::ListenError& e) {
        throw ServeError(e.what());
    }
    SignalStop stop([&] { server.Stop(); }, [&] { web->Reload(); });
    scrapes = std::make_unique<WorkQueue>(maxRequests);
    checks = std::make_unique<WorkQueue>(1);
    {
        const std::string host = address.host.empty() ? "[::]" : address.host;
        const bool brackets = host.find(':') != std::string::npos && host.front() != '[';
        log.Write(LogLevel::kInfo, std::string("listening on ") + (web->Tls() ? "https://" : "http://") +
                                       (brackets ? "[" : "") + host + (brackets ? "]" : "") + ':' +
                                       std::to_string(server.Port()));
    }
    server.Run();
    scrapes.reset();  // the tasks left answer nothing: the server has stopped
    checks.reset();
    return 0;
}

}  // namespace Exporter
