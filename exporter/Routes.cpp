/*
 * Answers the exporter's HTTP requests: the landing page, health, readiness, 404 for any other
 * path, and scrapes on the metrics path. A scrape checks its collect[] names against the enabled
 * host collectors, takes a slot in inFlight_ (capped at maxScrapes), fixes a deadline and posts
 * the work to the WorkQueue made by Start. Body, on that queue, takes the shared collection by the
 * deadline, keeps only the wanted collectors, appends the exporter's own families and converts to
 * OpenMetrics when asked. Start must run before the first scrape, since scrapes_ is null until
 * then. Every response goes through finish_.
 */
#include "exporter/Routes.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "client/OpenMetrics.h"

namespace Exporter {
namespace {

constexpr double kScrapeMargin = 0.5;    // seconds kept back from the scraper's timeout, at most
constexpr double kMarginShare = 0.25;    // and at most this share of it (to write the answer)
constexpr double kMinimumScrape = 0.05;  // at least this long, whatever the scraper says
// Reserved beyond the host text for the own collectors' families, so that appending them does not
// reallocate.
constexpr std::size_t kOwnFamiliesBytes = 64 * 1024;  // the exporter's own families, with room to spare

// The landing page, linking the telemetry path `metrics` (a path of letters, digits and "/-._~").
std::string LandingPage(const std::string& metrics) {
    // substr(1) drops the leading '/' to make a relative link. For example, "/metrics" becomes
    // "metrics".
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
        // errno is cleared so that an ERANGE seen afterwards comes from this strtod call.
        errno = 0;
        const double asked = std::strtod(header.c_str(), &end);
        // The whole header must be a finite positive number. Anything else keeps the default, and
        // the min means a scraper cannot ask for more than the default.
        if (errno == 0 && end != header.c_str() && *end == '\0' && std::isfinite(asked) && asked > 0) {
            seconds = std::min(asked, defaultTimeout);
        }
    }
    // 10 s gives a margin of min(0.5, 2.5) = 0.5, so 9.5 s. 1 s gives min(0.5, 0.25), so 0.75 s.
    // 0.06 s gives 0.045 s, raised to 0.05 s.
    seconds = std::max(seconds - std::min(kScrapeMargin, seconds * kMarginShare), kMinimumScrape);
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Collection `all` with only the collectors named in `wanted` (REQUIRES: every name is one of its).
std::shared_ptr<const Collection> Only(const Collection& all, const std::vector<std::string>& wanted) {
    auto some = std::make_shared<Collection>();
    std::size_t start = 0;
    // Collector i's text is the slice [start, ends[i]) of all.body. The ends of the kept slices
    // are recomputed against the new body.
    for (std::size_t i = 0; i < all.collectors.size(); ++i) {
        if (std::find(wanted.begin(), wanted.end(), all.collectors[i].name) != wanted.end()) {
            some->body.append(all.body, start, all.ends[i] - start);
            some->collectors.push_back(all.collectors[i]);
            some->ends.push_back(some->body.size());
        }
        // Advanced whether or not collector i was kept, so the next slice starts where this one
        // ended.
        start = all.ends[i];
    }
    some->body.append(all.body, start, std::string::npos);  // the VM info
    return some;
}

}  // namespace

std::vector<std::string> CollectParameters(const std::string& query) {
    std::vector<std::string> names;
    std::size_t at = 0;
    // <= so that an empty query and an empty last pair are also looked at. The loop ends when at
    // reaches size + 1.
    while (at <= query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(at, end - at);
        // Matches the literal and the percent-encoded brackets in either case, and a bare
        // collect=. Values are not decoded. For example, "collect[]=cpu&collect%5B%5D=mem" gives
        // {"cpu", "mem"}.
        for (const char* key : {"collect[]=", "collect%5B%5D=", "collect%5b%5d=", "collect="}) {
            const std::size_t n = std::char_traits<char>::length(key);
            if (pair.compare(0, n, key) == 0) {
                names.push_back(pair.substr(n));
                break;
            }
        }
        at = end + 1;
    }
    return names;
}

// landingPage_ is built from settings_, so settings_ must be declared before landingPage_ for it
// to be set by then.
Routes::Routes(RouteSettings settings, SharedCollection& collection, std::vector<std::string> hostNames,
               std::vector<std::shared_ptr<Collector>> own, Finish finish)
    : settings_(std::move(settings)), landingPage_(LandingPage(settings_.metricsPath)), collection_(collection),
      hostNames_(std::move(hostNames)), own_(std::move(own)), finish_(std::move(finish)) {}

// Destroys the scrape queue first, before the members its posted work captures through this.
Routes::~Routes() { Stop(); }

void Routes::Start() { scrapes_ = std::make_unique<WorkQueue>(settings_.maxScrapes); }

void Routes::Stop() { scrapes_.reset(); }

void Routes::Handle(const Http::Request& req, Http::Responder respond) {
    // An exact match on the path, without the query.
    if (req.path == "/") return respond(finish_(Http::Response::Text(200, landingPage_, "", "text/html; charset=utf-8")));
    if (req.path == "/-/healthy") return respond(finish_(Http::Response::Text(200, "Healthy\n")));
    if (req.path == "/-/ready") return respond(finish_(Http::Response::Text(200, "Ready\n")));
    if (req.path != settings_.metricsPath) return respond(finish_(Http::Response::Text(404, "Not Found\n")));
    Scrape(req, std::move(respond));
}

void Routes::Scrape(const Http::Request& req, Http::Responder respond) {
    std::vector<std::string> wanted = CollectParameters(req.query);
    for (const std::string& name : wanted) {
        // Only enabled host collectors may be named, so an own collector or a switched-off one
        // gives 400. The check comes before a slot is taken.
        if (std::find(hostNames_.begin(), hostNames_.end(), name) == hostNames_.end()) {
            return respond(finish_(Http::Response::Text(400, "collect[]=" + name + ": no host collector of that name is enabled\n",
                                                        "unknown_collector")));
        }
    }
    // fetch_add returns the count before this request. For example, with maxScrapes 2, a third
    // concurrent scrape sees 2, gives its slot back and gets 503.
    if (inFlight_.fetch_add(1) >= settings_.maxScrapes) {
        inFlight_.fetch_sub(1);
        return respond(finish_(Http::Response::Text(503, "Too many scrapes in flight\n", "scrape_limit")));
    }
    const Clock::time_point start = Clock::now();
    // Fixed on arrival, so time spent waiting in the queue counts against the scraper's timeout.
    const Clock::time_point deadline = Deadline(req, settings_.defaultScrapeTimeout);
    const bool openMetrics = Client::PrefersOpenMetrics(std::string(req.Header("Accept")));
    scrapes_->Post([this, start, deadline, openMetrics, respond, wanted = std::move(wanted)] {
        std::string body = Body(start, deadline, wanted, openMetrics);
        respond(finish_(Http::Response::Text(200, std::move(body), "", openMetrics ? Client::kOpenMetricsContentType : Client::kTextContentType)));
    });
}

std::string Routes::Body(Clock::time_point start, Clock::time_point deadline, const std::vector<std::string>& wanted,
                         bool openMetrics) {
    // Leaves the count before answering: the client may ask again the moment it has the answer.
    struct Leave {
        // Decrements in its destructor, so the slot is given back even when Body throws.
        std::atomic<unsigned>& n;
        ~Leave() { n.fetch_sub(1); }
    } leave{inFlight_};
    std::shared_ptr<const Collection> result = collection_.Get(deadline);
    // The unfiltered collection is used when no collect[] was given.
    if (!wanted.empty()) result = Only(*result, wanted);
    std::string body;
    body.reserve(result->body.size() + kOwnFamiliesBytes);  // one copy, no growing
    body = result->body;
    const ScrapeState scrape{nullptr, result.get(), start, collection_.Count()};
    // Each own collector appends its families after the host text, in own_ order, so build, placed
    // last in the registry, closes the answer.
    for (const auto& c : own_) c->Collect(scrape, body);
    if (!openMetrics) return body;
    std::string open;
    // The whole text-format body, own families included, is converted in one pass.
    Client::AppendOpenMetrics(open, body);
    return open;
}

}  // namespace Exporter
