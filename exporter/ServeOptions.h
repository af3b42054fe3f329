// `tarnstats serve`'s options and their check, in one place: everything a bad command line or
// option value can get wrong is refused here, before the server binds or reads the host.
//
// Listening: every --web.listen-address is served (ADDR:PORT, [IPv6]:PORT or :PORT, every IPv6 and
// IPv4 address; port 0 picks one); with --web.systemd-socket the sockets systemd passes
// (SystemdSockets.h) are served instead, and listen addresses are refused beside it.
// Throws: CheckServeOptions throws ServeError with a one-line reason.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "exporter/Log.h"
#include "exporter/Registry.h"

namespace Exporter {

class ServeError : public std::runtime_error {
public:
    explicit ServeError(const std::string& message) : std::runtime_error(message) {}
};

constexpr const char* kDefaultListenAddress = ":9940";

struct ServeOptions {
    std::vector<std::string> listen;  // empty: kDefaultListenAddress (unless systemdSocket)
    bool systemdSocket = false;       // take the listening sockets from systemd's socket activation
    std::string webConfig;            // empty: plain HTTP, no authentication
    unsigned maxRequests = 4;
    std::chrono::milliseconds readTimeout{5000};  // the TLS handshake and a request's headers
    std::chrono::milliseconds writeTimeout{10000};
    double defaultScrapeTimeout = 10;          // seconds, when the scraper sends none
    std::vector<CollectorSwitch> collectors;   // --collector.NAME / --no-collector.NAME, in order
    bool disableDefaults = false;              // --collector.disable-defaults
    bool disableExporterMetrics = false;       // --web.disable-exporter-metrics
    std::string logLevel = "info";             // debug, info, warn or error; refusal lines are info
    std::string logFormat = "logfmt";          // logfmt or json (Log.h)
    std::string telemetryPath = "/metrics";    // '/' and more, not a fixed endpoint
    bool verbose = false;                      // pass the library's trace messages on as well
};

struct ListenAddress {
    std::string host;  // "" for every address
    int port = 0;
};
// THROWS ServeError naming what is wrong.
ListenAddress ParseListenAddress(const std::string& text);

// The options as the server uses them.
struct CheckedOptions {
    std::vector<ListenAddress> addresses;  // empty with systemdSocket
    LogLevel logLevel = LogLevel::kInfo;
    LogFormat logFormat = LogFormat::kLogfmt;
    std::vector<std::string> collectors;  // the registry's names selected, in its order; may be empty
};
CheckedOptions CheckServeOptions(const ServeOptions& options);

}  // namespace Exporter
