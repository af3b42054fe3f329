/*
 * Connects the HTTP server's authentication, TLS and refusal hooks to the web config. Install
 * points each hook at this object, which answers through Decide and adds the config's extra
 * headers to the refusals it builds via Finish. Headers that BasicAuth can settle at once are
 * decided on the calling thread. The others are posted to the one-thread queue that Start creates,
 * so Start must run before the first request; Stop, also called by the destructor, releases the
 * queue.
 */
#include "exporter/Access.h"

#include <optional>
#include <string>
#include <utility>

namespace Exporter {

Access::Access(WebConfigHolder& web, Log& log, OperatorMetrics& counts) : web_(web), log_(log), counts_(counts) {
    if (web_.Tls()) {
        // The server's own context is empty: every handshake adopts the web config's current one.
        tls_ = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
        web_.InstallTls(*tls_->native_handle());
    }
}

Access::~Access() { Stop(); }

void Access::Start() { checks_ = std::make_unique<WorkQueue>(1); }

void Access::Stop() { checks_.reset(); }

Http::Response Access::Finish(Http::Response res) const {
    for (const auto& header : web_.Current()->config.headers) res.headers.emplace_back(header.first, header.second);
    return res;
}

void Access::Install(Http::Hooks& hooks) {
    hooks.authenticate = [this](const Http::Request& req, Http::Verdict verdict) { Authenticate(req, std::move(verdict)); };
    // The TLS hook is set only when the web config used TLS at construction time.
    if (tls_) hooks.tls = [this] { return tls_; };
    hooks.refused = [this](const Http::Refusal& r) { Refused(r); };
}

void Access::Decide(BasicAuth::Verdict answer, const Http::Verdict& verdict) const {
    // Only kDenied adds WWW-Authenticate; kBusy gets a 503 with the cause password_queue_full.
    if (answer == BasicAuth::Verdict::kAllowed) return verdict.Allow();
    const bool busy = answer == BasicAuth::Verdict::kBusy;
    Http::Response res = Http::Response::Text(busy ? 503 : 401, busy ? "Too many password checks in flight\n" : "Unauthorized\n",
                              busy ? "password_queue_full" : "unauthorized");
    if (answer == BasicAuth::Verdict::kDenied) res.headers.emplace_back("WWW-Authenticate", "Basic realm=\"tarnstats\"");
    verdict.Refuse(Finish(std::move(res)));
}

void Access::Authenticate(const Http::Request& req, Http::Verdict verdict) {
    std::string header(req.Header("Authorization"));
    if (const std::optional<BasicAuth::Verdict> quick = web_.AuthenticateQuickly(header)) return Decide(*quick, verdict);
    // fetch_add returns the count before this check. With kMaxAuthWaiting 4, the fifth concurrent
    // check sees 4, undoes its increment and gets a 503.
    if (waiting_.fetch_add(1) >= kMaxAuthWaiting) {
        waiting_.fetch_sub(1);
        return verdict.Refuse(Finish(Http::Response::Text(503, "Too many password checks in flight\n", "password_queue_full")));
    }
    // The header is moved into the task and the verdict copied, so both outlive this call; the
    // counter drops before Decide answers.
    checks_->Post([this, header = std::move(header), verdict] {
        const BasicAuth::Verdict answer = web_.Authenticate(header);
        waiting_.fetch_sub(1);
        Decide(answer, verdict);
    });
}

void Access::Refused(const Http::Refusal& r) const {
    counts_.Count(r);
    // A status of 0 marks a failed TLS handshake, which has no method or path to log.
    if (r.status == 0) {
        return log_.Refused(0, r.cause, "TLS handshake failed", {{"peer", r.peer}, {"reason", r.cause}, {"err", r.reason}});
    }
    log_.Refused(r.status, r.cause, "request refused",
                 {{"code", r.status}, {"method", r.method}, {"path", r.path}, {"peer", r.peer}, {"reason", r.cause}});
}

}  // namespace Exporter
