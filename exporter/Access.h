// Who may be answered, behind the HTTP server's authentication, TLS and refusal hooks: basic
// authentication from the web config (WebConfigHolder), the web config's headers on every answer,
// the TLS context of the current web config, and the refusals counted and logged.
//
// Password checks that need bcrypt run on one thread of their own (at most kMaxAuthWaiting
// waiting, 503 beyond); an answer that needs none (a remembered password, a malformed header) is
// given at once on the I/O thread. A wrong or missing password gets 401 with WWW-Authenticate.
// Every refusal is counted by its code and cause (OperatorMetrics) and logged (info) through
// Log::Refused, at most one line a second per code and cause, the rest summed up: "request
// refused" with code, method, path, peer and reason, or "TLS handshake failed" with peer, reason
// and err; never a header's value.
// Threads: the hooks run on the I/O thread and never block; Start before serving, Stop after.
#pragma once

#include <atomic>
#include <memory>

#include <boost/asio/ssl/context.hpp>

#include "exporter/Log.h"
#include "exporter/OperatorMetrics.h"
#include "exporter/WebConfigHolder.h"
#include "exporter/WorkQueue.h"
#include "exporter/http/HttpServer.h"

namespace Exporter {

class Access {
public:
    static constexpr unsigned kMaxAuthWaiting = 4;  // password checks queued for the bcrypt thread

    // REQUIRES: `web`, `log` and `counts` outlive the Access and the hooks it gives.
    Access(WebConfigHolder& web, Log& log, OperatorMetrics& counts);
    ~Access();

    // `response` with the web config's extra headers.
    Http::Response Finish(Http::Response response) const;
    // Sets hooks.authenticate, hooks.tls (with TLS only) and hooks.refused.
    void Install(Http::Hooks& hooks);
    void Start();
    void Stop();

private:
    void Authenticate(const Http::Request& request, Http::Verdict verdict);
    void Decide(BasicAuth::Verdict answer, const Http::Verdict& verdict) const;
    void Refused(const Http::Refusal& refusal) const;

    WebConfigHolder& web_;
    Log& log_;
    OperatorMetrics& counts_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
    std::atomic<unsigned> waiting_{0};
    std::unique_ptr<WorkQueue> checks_;  // one thread: bcrypt runs for one check at a time anyway
};

}  // namespace Exporter
