/*
 * Counts refused requests and failed TLS handshakes and writes the operator's families in
 * exposition text. The constructor seeds every known refusal and handshake cause at 0. Count adds
 * one under mutex_, and Collect writes the web config families first, without mutex_, then the
 * counters under it. Both counters are std::map, so their samples come out sorted by key and not
 * in kRefusals order. The dropped-line count is read from the Log at collect time and is not
 * stored here.
 */
#include "exporter/OperatorMetrics.h"

#include <chrono>
#include <cstdio>

#include "client/Exposition.h"

namespace Exporter {

namespace {

using Client::AppendFamilyHeader;
using Client::AppendSample;

// The refusals the exporter makes: the server's own and its handlers'.
const std::pair<int, const char*> kRefusals[] = {
    {400, "malformed_request"}, {400, "bad_target"},   {400, "unknown_collector"}, {401, "unauthorized"},
    {405, "method_not_allowed"}, {431, "headers_too_large"}, {503, "scrape_limit"}, {503, "password_queue_full"},
};

// Seconds since the epoch with three decimals. For example, a time 1.5 s after the epoch gives
// "1.500".
std::string Seconds(std::chrono::system_clock::time_point time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", std::chrono::duration<double>(time.time_since_epoch()).count());
    return text;
}

}  // namespace

OperatorMetrics::OperatorMetrics(const Log& log, const WebConfigHolder& web) : log_(log), web_(web) {
    // The key is (code, cause), so the three 400 causes are three separate samples, each present
    // at 0 before the first refusal.
    for (const auto& [code, cause] : kRefusals) refused_[{code, cause}] = 0;
    for (const char* cause : Http::kHandshakeCauses) handshakeFailures_[cause] = 0;
}

void OperatorMetrics::Count(const Http::Refusal& refusal) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Status 0 means a handshake failure. A cause that was not seeded gets a new entry through
    // operator[], starting from 0.
    if (refusal.status == 0) {
        ++handshakeFailures_[refusal.cause];
    } else {
        ++refused_[{refusal.status, refusal.cause}];
    }
}

// Reads only the holder's Status and Current, not the counters, so it runs without mutex_.
void OperatorMetrics::CollectWebConfig(std::string& out) const {
    const WebConfigHolder::ReloadStatus status = web_.Status();
    AppendFamilyHeader(out, "tarnstats_exporter_web_config_last_reload_successful",
                       "Whether the last attempt to load the web config succeeded (1) or kept the last good one (0).",
                       "gauge");
    AppendSample(out, "tarnstats_exporter_web_config_last_reload_successful", {}, status.lastSucceeded ? "1" : "0");
    AppendFamilyHeader(out, "tarnstats_exporter_web_config_last_reload_success_timestamp_seconds",
                       "When the web config last loaded, in seconds since the epoch.", "gauge");
    AppendSample(out, "tarnstats_exporter_web_config_last_reload_success_timestamp_seconds", {},
                 Seconds(status.lastSuccess));
    const std::shared_ptr<const LoadedWebConfig> current = web_.Current();
    // Without a served certificate, the expiry family is left out entirely.
    if (current->tls == nullptr) return;
    AppendFamilyHeader(out, "tarnstats_exporter_tls_certificate_expiry_timestamp_seconds",
                       "When the served certificate expires (its notAfter), in seconds since the epoch.", "gauge");
    AppendSample(out, "tarnstats_exporter_tls_certificate_expiry_timestamp_seconds", {},
                 std::to_string(current->tls->NotAfter()));
}

bool OperatorMetrics::Collect(const ScrapeState&, std::string& out) {
    // The web config families are written only when a web config path is set, and before the lock,
    // since they do not touch the counters.
    if (!web_.Path().empty()) CollectWebConfig(out);
    // Held while both maps are written, so a Count on the I/O thread cannot change a map during
    // the iteration.
    std::lock_guard<std::mutex> lock(mutex_);
    // The handshake family is written only when TLS is on, even though its causes were seeded in
    // the constructor.
    if (web_.Tls()) {
        AppendFamilyHeader(out, "tarnstats_exporter_tls_handshake_failures_total",
                           "TLS handshakes that failed, by reason: no_certificate, unknown_ca, san_not_allowed, "
                           "protocol_version or other.", "counter");
        for (const auto& [cause, n] : handshakeFailures_) {
            AppendSample(out, "tarnstats_exporter_tls_handshake_failures_total", {{"reason", cause}}, std::to_string(n));
        }
    }
    AppendFamilyHeader(out, "tarnstats_exporter_refused_requests_total",
                       "Requests refused, by status code and reason (scrape_limit and password_queue_full apart).",
                       "counter");
    for (const auto& [key, n] : refused_) {
        AppendSample(out, "tarnstats_exporter_refused_requests_total",
                     {{"code", std::to_string(key.first)}, {"reason", key.second}}, std::to_string(n));
    }
    AppendFamilyHeader(out, "tarnstats_exporter_log_lines_dropped_total",
                       "Log lines dropped because the log's reader did not keep up.", "counter");
    AppendSample(out, "tarnstats_exporter_log_lines_dropped_total", {}, std::to_string(log_.Dropped()));
    // Nothing here can fail, so the collector always reports success.
    return true;
}

}  // namespace Exporter
