// What an operator watches the exporter by, beside its scrapes: the web config's reloads, the
// served certificate's expiry, failed TLS handshakes and refused requests by cause, and log lines
// lost to a log nobody reads. One collector writes them all:
//
//   tarnstats_exporter_web_config_last_reload_successful            gauge, 1 or 0   } with a web
//   tarnstats_exporter_web_config_last_reload_success_timestamp_seconds  gauge      } config only
//   tarnstats_exporter_tls_certificate_expiry_timestamp_seconds     gauge            } with TLS
//   tarnstats_exporter_tls_handshake_failures_total{reason}         counter          } only
//   tarnstats_exporter_refused_requests_total{code,reason}          counter
//   tarnstats_exporter_log_lines_dropped_total                      counter
//
// Every handshake cause (Http::kHandshakeCauses) and every refusal the exporter makes is there
// from the start, at 0; other (code, reason) pairs appear when first counted. Count is called on
// the server's I/O thread, Collect on scrape threads; both are thread-safe. REQUIRES: `log` and
// `web` outlive the collector.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "exporter/Collector.h"
#include "exporter/Log.h"
#include "exporter/WebConfigHolder.h"
#include "exporter/http/HttpServer.h"

namespace Exporter {

class OperatorMetrics final : public Collector {
public:
    OperatorMetrics(const Log& log, const WebConfigHolder& web);
    void Count(const Http::Refusal& refusal);
    std::string Name() const override { return "exporter"; }
    bool Collect(const ScrapeState& scrape, std::string& out) override;

private:
    void CollectWebConfig(std::string& out) const;

    const Log& log_;
    const WebConfigHolder& web_;
    std::mutex mutex_;
    std::map<std::pair<int, std::string>, uint64_t> refused_;
    std::map<std::string, uint64_t> handshakeFailures_;
};

}  // namespace Exporter
