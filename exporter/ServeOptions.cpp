/*
 * Turns the raw values of the serve command line into the checked options the server uses, and
 * throws a ServeError naming the first bad value. CheckServeOptions runs the checks in a fixed
 * order: listen addresses (each through ParseListenAddress), the telemetry path, the request
 * limit, then log level and format, and last the collector selection. The first failure throws, so
 * no later check runs and no CheckedOptions is returned.
 */
#include "exporter/ServeOptions.h"

namespace Exporter {
namespace {

void CheckTelemetryPath(const std::string& path) {
    // The path needs a leading '/' plus at least one more character, must not be one of the two
    // fixed health endpoints, and may use only unreserved URL characters. For example "/metrics"
    // passes, while "/", "metrics" and "/a b" are refused.
    if (path.size() < 2 || path[0] != '/' || path == "/-/healthy" || path == "/-/ready" ||
        path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/-._~") !=
            std::string::npos) {
        throw ServeError("--web.telemetry-path " + path +
                         ": expected a path such as /metrics (letters, digits and /-._~; not /, /-/healthy or /-/ready)");
    }
}

}  // namespace

ListenAddress ParseListenAddress(const std::string& text) {
    // The last colon splits host from port, so "[::1]:9940" gives host "[::1]" and port "9940",
    // and ":9940" gives an empty host, which means every address.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) throw ServeError("listen address \"" + text + "\": expected ADDR:PORT or :PORT");
    ListenAddress address;
    address.host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    // Brackets are removed only as a matching pair. An unbracketed host that still holds a colon
    // is refused, because the last-colon split cannot tell its parts from the port.
    if (address.host.size() >= 2 && address.host.front() == '[' && address.host.back() == ']') {
        address.host = address.host.substr(1, address.host.size() - 2);
    } else if (address.host.find(':') != std::string::npos) {
        throw ServeError("listen address \"" + text + "\": write an IPv6 address in brackets, [::1]:PORT");
    }
    // The digit and length tests run before std::stoi, so stoi only ever sees at most five digits
    // and cannot overflow or throw. "65536" passes the length test but fails the range test.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) > 65535) {
        throw ServeError("listen address \"" + text + "\": the port must be a number from 0 to 65535");
    }
    address.port = std::stoi(port);
    return address;
}

CheckedOptions CheckServeOptions(const ServeOptions& options) {
    CheckedOptions checked;
    // With systemd activation the addresses list stays empty, which ListenAll relies on so that it
    // does not also bind addresses.
    if (options.systemdSocket && !options.listen.empty()) {
        throw ServeError("--web.systemd-socket takes the sockets systemd passes: leave out --web.listen-address");
    }
    if (!options.systemdSocket) {
        for (const std::string& listen : options.listen) checked.addresses.push_back(ParseListenAddress(listen));
        // The default is parsed like a given address, so it gets the same checks and the same
        // form.
        if (options.listen.empty()) checked.addresses.push_back(ParseListenAddress(kDefaultListenAddress));
    }
    CheckTelemetryPath(options.telemetryPath);
    if (options.maxRequests == 0) throw ServeError("--web.max-requests must be at least 1");
    const std::optional<LogLevel> level = ParseLogLevel(options.logLevel);
    if (!level) throw ServeError("--log.level " + options.logLevel + ": expected debug, info, warn or error");
    const std::optional<LogFormat> format = ParseLogFormat(options.logFormat);
    if (!format) throw ServeError("--log.format " + options.logFormat + ": expected logfmt or json");
    checked.logLevel = *level;
    checked.logFormat = *format;
    checked.collectors = SelectCollectors(options.collectors, options.disableDefaults, options.disableExporterMetrics);
    return checked;
}

}  // namespace Exporter
