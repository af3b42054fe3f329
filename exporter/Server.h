// `tarnstats serve`: the Prometheus exporter of one host, composed of its parts: the options'
// check (ServeOptions.h), the collectors chosen from the registry (Registry.h), the shared
// collection (Collection.h), the endpoints (Routes.h), authentication and TLS (Access.h), the
// HTTP server (http/HttpServer.h) and the signals (SignalStop.h).
//
// Endpoints: Routes.h. With a web config, TLS, its headers and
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
// Logs (Log.h, on `err`, in `logFormat` from `logLevel` up): "listening on URL" once each socket is
// bound or taken from systemd (info); "no collector is enabled" when the selection is empty (warn);
// a refused request, "request refused" with code, method, path, peer and reason, or "TLS handshake
// failed" with peer, reason and err (info; never a header's value; at most one a second per code
// and reason, the rest summed up: Log::Refused); web config reloads (info) and refusals (warn); the
// library's messages (error, warn, info; its trace as debug, or always with `verbose`). Logging
// never waits for the reader (Log.h); the exporter's own families include the operator's
// (OperatorMetrics.h). SIGTERM and SIGINT stop the server; Serve then returns 0.
// SIGHUP re-reads the web config.
//
// The host: `source` gives its objects at the start of every collection (VMs come and go); a
// refused inventory is logged (warn) when the refusal first appears, and the collection goes on as
// without one.
//
// REQUIRES: the host's sysinfo tree can be read; `stats` has built its stat list.
// THROWS ServeError (bad listen address, telemetry path, log level or format, collector name, web
// config, certificate or port in use, no socket from systemd, an inventory refused at the start)
// before serving, with a one-line reason.
#pragma once

#include <ostream>

#include "client/HostSource.h"
#include "client/StatNames.h"
#include "exporter/ServeOptions.h"
#include "tarnstats/KELStats.h"

namespace Exporter {

// Returns 0 when a signal stops the server.
int Serve(const ServeOptions& options, Client::HostSource& source, StatsRegistry::KELStats& stats,
          const Client::StatNames& statNames, std::ostream& err);

}  // namespace Exporter
