// The exporter's endpoints, behind the HTTP server's handler hook:
//   /                  a landing page linking the others
//   /-/healthy, /-/ready  200 while serving
//   the telemetry path the collection (SharedCollection) and the exporter's own collectors, as
//                      OpenMetrics 1.0 when the Accept header prefers it (client/OpenMetrics.h),
//                      else as the text format 0.0.4
//   anything else      404
// On the telemetry path, collect[]=NAME (repeatable; "[]" raw or encoded; `collect=NAME` is taken
// the same way) keeps only those host collectors' families; a NAME that is no enabled host
// collector gets 400 with the reason. At most `maxScrapes` scrapes are in flight, 503 at once
// beyond; each runs on a scrape thread of its own, with the scraper's
// X-Prometheus-Scrape-Timeout-Seconds (less a margin) as its deadline.
// Every answer passes through `finish` (the web config's headers) before it is sent.
// Threads: Handle is called on the I/O thread and never blocks; Start before serving, Stop after.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exporter/Collection.h"
#include "exporter/Collector.h"
#include "exporter/WorkQueue.h"
#include "exporter/http/HttpServer.h"

namespace Exporter {

// The collect[] (and collect) values of a query string ("collect[]=a&collect%5B%5D=b&collect=c"), in order.
std::vector<std::string> CollectParameters(const std::string& query);

struct RouteSettings {
    std::string metricsPath = "/metrics";
    unsigned maxScrapes = 4;
    double defaultScrapeTimeout = 10;  // seconds, when the scraper sends none
};

class Routes {
public:
    using Finish = std::function<Http::Response(Http::Response)>;
    // `hostNames`: the collectors of `collection`; `own`: the exporter's collectors, run per scrape.
    Routes(RouteSettings settings, SharedCollection& collection, std::vector<std::string> hostNames,
           std::vector<std::shared_ptr<Collector>> own, Finish finish);
    ~Routes();

    void Start();  // starts the scrape threads (after the signals are blocked: they inherit the mask)
    void Stop();   // joins them; scrapes still queued answer nothing
    void Handle(const Http::Request& request, Http::Responder respond);

private:
    void Scrape(const Http::Request& request, Http::Responder respond);
    std::string Body(Clock::time_point start, Clock::time_point deadline, const std::vector<std::string>& wanted,
                     bool openMetrics);

    const RouteSettings settings_;
    const std::string landingPage_;
    SharedCollection& collection_;
    const std::vector<std::string> hostNames_;
    const std::vector<std::shared_ptr<Collector>> own_;
    const Finish finish_;
    std::atomic<unsigned> inFlight_{0};
    std::unique_ptr<WorkQueue> scrapes_;
};

}  // namespace Exporter
