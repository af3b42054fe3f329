// `tarnstats serve`: the Prometheus exporter of one host.
//
// Endpoints: the telemetry path, /metrics by default (every value of the host through the naming table, plus the exporter's own
// families), / (a landing page linking it), /-/healthy and /-/ready; 404 elsewhere. With a web config, TLS, its headers and
// basic authentication apply to every endpoint (a missing or wrong password gets 401 and no
// metric, 503 while too many password checks wait); the file is re-read when it changes and on
// SIGHUP (WebConfigHolder).
//
// The server (exporter/http): one I/O thread for every connection; each /metrics scrape runs on
// one of `maxRequests` scrape threads, password checks that need bcrypt on one bcrypt thread (at
// most 4 waiting, 503 beyond; a remembered password is answered at once), so neither slow clients nor bcrypt hold up the others. Protection of the host: at
// most `maxRequests` scrapes in flight, 503 at once beyond; scrapes arriving during a collection
// share it; a scrape's work ends before the scraper's X-Prometheus-Scrape-Timeout-Seconds (less a
// margin), collectors not reached by then fail; the host-wide collectors run first, whatever the
// deadline (Collection.h). GET and HEAD only (405 otherwise).
//
// Logs (Log.h, on `err`, in `logFormat` from `logLevel` up): "listening on URL" once the socket is
// bound (info); a refused request, "request refused" with code, method, path, peer and reason, or
// "TLS handshake failed" with peer, reason and err (info; never a header's value; at most one a
// second per code and reason, the rest summed up: Log::Refused); web config reloads (info) and
// refusals (warn); the library's messages (error, warn, info; its trace as debug, or always with
// `verbose`). Logging never waits for the reader (Log.h); the exporter's own families include the
// operator's (OperatorMetrics.h). SIGTERM and SIGINT stop the server; Serve then returns 0.
// SIGHUP re-reads the web config.
//
// The host: `source` gives its objects at the start of every collection (VMs come and go); a
// refused inventory is logged (warn) when the refusal first appears, and the collection goes on as
// without one.
//
// REQUIRES: the host's sysinfo tree can be read; `stats` has built its stat list.
// THROWS ServeError (bad listen address, telemetry path, log level or format, web config,
// certificate or port in use, an inventory refused at the start) before serving, with a one-line
// reason.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/HostSource.h"
#include "client/StatNames.h"
#include "tarnstats/KELStats.h"

namespace Exporter {

class ServeError : public std::runtime_error {
public:
    explicit ServeError(const std::string& message) : std::runtime_error(message) {}
};

struct ServeOptions {
    std::string listen = ":9940";  // ADDR:PORT, [IPv6]:PORT or :PORT (every IPv6 and IPv4 address); port 0 picks one
    std::string webConfig;         // empty: plain HTTP, no authentication
    unsigned maxRequests = 4;
    std::chrono::milliseconds readTimeout{5000};  // the TLS handshake and a request's headers
    std::chrono::milliseconds writeTimeout{10000};
    double defaultScrapeTimeout = 10;  // seconds, when the scraper sends none
    std::vector<std::string> collectors;    // host collectors to run; empty: every one
    std::vector<std::string> noCollectors;  // host collectors left out
    std::string logLevel = "info";          // debug, info, warn or error; refusal lines are info
    std::string logFormat = "logfmt";       // logfmt or json (Log.h)
    std::string telemetryPath = "/metrics"; // where the metrics are served: '/' and more, not a fixed endpoint
    bool verbose = false;              // pass the library's trace messages on as well
};

// Every host collector's name, as tarnstats_scrape_collector_success names it.
std::vector<std::string> HostCollectorNames();

// The collect[] values of a query string ("collect[]=a&collect%5B%5D=b"), in order.
std::vector<std::string> CollectParameters(const std::string& query);

struct ListenAddress {
    std::string host;
    int port = 0;
};
// THROWS ServeError naming what is wrong.
ListenAddress ParseListenAddress(const std::string& text);

// Returns when a signal stops the server.
int Serve(const ServeOptions& options, Client::HostSource& source, StatsRegistry::KELStats& stats,
          const Client::StatNames& statNames, std::ostream& err);

}  // namespace Exporter
