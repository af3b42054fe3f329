#include "exporter/Server.h"

#include <httplib.h>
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
#include <thread>
#include <utility>

#include "Plinth/Service.h"
#include "exporter/Collector.h"
#include "exporter/WebConfigHolder.h"

namespace Exporter {

namespace {

constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";
constexpr double kScrapeMargin = 0.5;     // seconds kept back from the scraper's timeout, at most
constexpr double kMarginShare = 0.25;     // and at most this share of it (to write the answer)
constexpr double kMinimumScrape = 0.05;   // at least this long, whatever the scraper says
constexpr unsigned kSpareWorkers = 4;     // beyond the scrapes: landing page, health, 503 answers

const char* kLandingPage =
    "<!DOCTYPE html>\n<html><head><title>tarnstats exporter</title></head><body>\n"
    "<h1>tarnstats exporter</h1>\n<p>Capacity and contention stats of this host.</p>\n"
    "<ul><li><a href=\"metrics\">Metrics</a></li><li><a href=\"-/healthy\">Health</a></li>"
    "<li><a href=\"-/ready\">Readiness</a></li></ul>\n</body></html>\n";

// The scrape's deadline: the scraper's timeout less a margin, or the default.
Clock::time_point Deadline(const httplib::Request& req, double defaultTimeout) {
    double seconds = defaultTimeout;
    const std::string header = req.get_header_value("X-Prometheus-Scrape-Timeout-Seconds");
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

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and every thread it starts from now on;
// stops the server when one of the first two arrives, and calls `hangup` for SIGHUP.
class SignalStop {
public:
    SignalStop(httplib::Server& server, std::function<void()> hangup) : server_(server), hangup_(std::move(hangup)) {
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
                    server_.stop();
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
    httplib::Server& server_;
    std::function<void()> hangup_;
    sigset_t signals_;
    sigset_t previous_;
    std::atomic<bool> done_{false};
    std::thread waiter_;
};

}  // namespace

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
    if (address.host.empty()) address.host = "0.0.0.0";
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
    if (options.maxRequests == 0) throw ServeError("--max-requests must be at least 1");
    std::mutex logMutex;
    std::unique_ptr<WebConfigHolder> web;
    try {
        web = std::make_unique<WebConfigHolder>(options.webConfig, [&](const std::string& line) {
            std::lock_guard<std::mutex> lock(logMutex);
            err << line << '\n' << std::flush;
        });
    } catch (const WebConfigError& e) {
        throw ServeError(e.what());
    }
    std::unique_ptr<httplib::Server> server;
    if (web->Tls()) {
        server = std::make_unique<httplib::SSLServer>([&](SSL_CTX& ctx) { return web->InstallTls(ctx), true; });
    } else {
        server = std::make_unique<httplib::Server>();
    }

    LibraryMessages messages([&](const std::string& logger, uint32_t level, const std::string& text) {
        if (level == Plinth::Service::Logger::LOG_TRACE && !options.verbose) return;
        std::lock_guard<std::mutex> lock(logMutex);
        err << logger << " [" << level << "] " << text << '\n' << std::flush;
    });
    std::string refusal;
    source.Objects(refusal);
    if (!refusal.empty()) throw ServeError(refusal);
    std::vector<std::unique_ptr<Collector>> hostCollectors;
    std::vector<std::string> names;
    for (const CollectorDef& c : Collectors()) {
        hostCollectors.push_back(std::make_unique<StatCollector>(stats, statNames, messages, c));
        names.push_back(c.name);
    }
    VmInfoCollector vmInfo;
    // The host's objects, taken afresh for every collection.
    auto begin = [&]() -> std::shared_ptr<const Client::HostObjects> {
        std::string why;
        auto objects = std::make_shared<Client::HostObjects>(source.Objects(why));
        if (!why.empty() && why != refusal) {
            std::lock_guard<std::mutex> lock(logMutex);
            err << "tarnstats: " << why << '\n' << std::flush;
        }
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
    SharedCollection collection(names, begin, step, trailer);
    ScrapeCollector scrapeFamilies;
    SchemaCollector schemaFamilies;
    RequestsCollector counts;
    BuildCollector build(TARNSTATS_VERSION);
    Collector* const ownCollectors[] = {&scrapeFamilies, &schemaFamilies, &counts, &build};
    std::atomic<unsigned> inFlight{0};
    const unsigned maxRequests = options.maxRequests;

    const unsigned workers = maxRequests + kSpareWorkers;
    server->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    server->set_read_timeout(std::chrono::duration_cast<std::chrono::microseconds>(options.readTimeout));
    server->set_write_timeout(std::chrono::duration_cast<std::chrono::microseconds>(options.writeTimeout));
    server->set_keep_alive_timeout(std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(options.readTimeout).count()));
    server->set_payload_max_length(64 * 1024);
    server->set_logger([&](const httplib::Request& req, const httplib::Response& res) { counts.Count(req.path, res.status); });
    server->set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        for (const auto& header : web->Current()->config.headers) res.set_header(header.first, header.second);
        const BasicAuth::Verdict verdict = web->Authenticate(req.get_header_value("Authorization"));
        if (verdict == BasicAuth::Verdict::kAllowed) return httplib::Server::HandlerResponse::Unhandled;
        res.status = verdict == BasicAuth::Verdict::kBusy ? 503 : 401;
        if (verdict == BasicAuth::Verdict::kDenied) res.set_header("WWW-Authenticate", "Basic realm=\"tarnstats\"");
        res.set_content(verdict == BasicAuth::Verdict::kBusy ? "Too many password checks in flight\n" : "Unauthorized\n",
                        "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    });
    server->Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kLandingPage, "text/html; charset=utf-8");
    });
    server->Get("/-/healthy", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("Healthy\n", "text/plain; charset=utf-8");
    });
    server->Get("/-/ready", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("Ready\n", "text/plain; charset=utf-8");
    });
    server->Get("/metrics", [&](const httplib::Request& req, httplib::Response& res) {
        if (inFlight.fetch_add(1) >= maxRequests) {
            inFlight.fetch_sub(1);
            res.status = 503;
            res.set_content("Too many scrapes in flight\n", "text/plain; charset=utf-8");
            return;
        }
        struct Leave {
            std::atomic<unsigned>& n;
            ~Leave() { n.fetch_sub(1); }
        } leave{inFlight};
        const Clock::time_point start = Clock::now();
        const std::shared_ptr<const Collection> result = collection.Get(Deadline(req, options.defaultScrapeTimeout));
        std::string body = result->body;
        const ScrapeState scrape{nullptr, result.get(), start, collection.Count()};
        for (Collector* c : ownCollectors) c->Collect(scrape, body);
        res.set_content(std::move(body), kContentType);
    });

    int port = address.port;
    if (port == 0) {
        port = server->bind_to_any_port(address.host);
        if (port < 0) throw ServeError("cannot listen on " + options.listen);
    } else if (!server->bind_to_port(address.host, port)) {
        throw ServeError("cannot listen on " + options.listen + " (address in use or not on this host)");
    }
    const bool brackets = address.host.find(':') != std::string::npos;
    SignalStop stop(*server, [&] { web->Reload(); });
    {
        std::lock_guard<std::mutex> lock(logMutex);
        err << "tarnstats: listening on " << (web->Tls() ? "https://" : "http://")
            << (brackets ? "[" : "") << address.host << (brackets ? "]" : "") << ':' << port << '\n'
            << std::flush;
    }
    server->listen_after_bind();
    return 0;
}

}  // namespace Exporter
