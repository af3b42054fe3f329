// An HTTP/1.1 server for a small set of read-only endpoints, built so that slow or hostile clients
// cannot starve it: one I/O thread drives every connection without blocking; the work behind a
// request runs wherever the caller's handler puts it.
//
// A connection's life: accepted while fewer than `maxConnections` are open (beyond that it is
// closed at once); the TLS handshake, when the caller supplies a context, and the first request's
// headers must be complete within `headerTimeout` of the accept, however the bytes trickle in; a
// kept-alive connection waits at most `idleTimeout` for the first byte of its next request, whose
// headers then have `headerTimeout`; writing a response has `writeTimeout`. The headers are read
// into a buffer of at most `maxHeaderBytes` (431 beyond); a request body is never read: a request
// announcing one is answered and its connection closed.
//
// A request's way: any method but GET and HEAD gets 405 with "Allow: GET, HEAD"; then the
// authentication hook decides (401 or whatever it refuses with), before any handler work; then the
// handler answers through its Responder, from any thread, at any later time. HEAD is handled as
// GET and sent without the body. Every response carries "Vary: Accept-Encoding" and its body is
// gzipped (at `gzipLevel`) when the request's Accept-Encoding allows gzip (q-values honoured) and
// the response is `compressible`; the compression runs on the thread that answers. Headers and
// the start of the body go out in one write (one TLS record), with TCP_NODELAY on every connection.
//
// Listening: Listen binds without SO_REUSEPORT (a port that another socket listens on is refused),
// with the system's backlog; host "" listens on every IPv6 and IPv4 address (one dual-stack
// socket, or IPv4 alone on a host without IPv6).
//
// Threads: Run drives the server on the calling thread until Stop, which any thread may call (a
// signal-waiting thread, say; not an async signal handler). Run then returns within moments,
// whatever clients are doing: every connection is closed, answers still to come are dropped.
// Hooks: the handler, the authentication hook, the TLS context source and the counter and
// refusal hooks are called on the I/O thread and must not block (hand slow work to another
// thread with the Responder or Verdict); the Request they get lives until they return. The
// counter gets one call per answer (the path empty when the request could not be read), the
// refusal hook one per refused request (IsRefusal's statuses) and per failed TLS handshake.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace boost::asio::ssl {
class context;
}

namespace Http {

// Listen's failure: one line naming the address and the reason ("address already in use").
class ListenError : public std::runtime_error {
public:
    explicit ListenError(const std::string& message) : std::runtime_error(message) {}
};

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;  // "GET" or "HEAD" by the time a hook or the handler sees it
    std::string path;    // the target up to '?', as sent (not decoded)
    std::string query;   // the target after '?', as sent; empty when none
    Fields headers;      // in the order sent
    std::string peer;    // the client's ADDR:PORT
    bool tls = false;
    // The first value of the header `name` (case-insensitive); empty when absent.
    std::string_view Header(std::string_view name) const;
};

struct Response {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    Fields headers;  // more fields; a field whose name or value holds CR or LF is left out
    std::string body;
    bool compressible = true;
    std::string cause;  // a refusal's reason as a label value ("scrape_limit"); empty: from the status

    // A plain answer: `status`, `body` of `contentType`, and the refusal's `cause`.
    static Response Text(int status, std::string body, const char* cause = "",
                         const char* contentType = "text/plain; charset=utf-8") {
        Response res;
        res.status = status;
        res.contentType = contentType;
        res.body = std::move(body);
        res.cause = cause;
        return res;
    }
};

class Exchange;  // the server's side of one request

// The handler's way to answer. Copyable; the first call answers, later calls do nothing, and so
// does a call after the connection closed or the server stopped. When the last copy goes away
// unanswered, the request gets 500.
class Responder {
public:
    explicit Responder(std::shared_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}
    void operator()(Response response) const;

private:
    std::shared_ptr<Exchange> exchange_;
};

// The authentication hook's way to decide, the same way: Allow passes the request on to the
// handler, Refuse answers it; dropped undecided, the request gets 500 and no handler runs.
class Verdict {
public:
    explicit Verdict(std::shared_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}
    void Allow() const;
    void Refuse(Response response) const;

private:
    std::shared_ptr<Exchange> exchange_;
};

// What a refusal log line needs; never a header's value. `status` 0: the TLS handshake failed.
// `cause`, a label value: the server's own refusals are "malformed_request", "bad_target" (400),
// "method_not_allowed" (405), "headers_too_large" (431); a Response's cause, or its status's
// reason phrase in snake case; for a handshake, HandshakeCauses' names.
struct Refusal {
    int status = 0;
    std::string method;
    std::string path;
    std::string peer;
    std::string reason;  // the TLS error, or the response's reason phrase
    std::string cause;
};

// Why TLS handshakes fail, as Refusal::cause names it: the client sent no certificate, one no
// client CA signed, one naming no allowed SAN, no TLS version both sides speak, anything else.
constexpr const char* kHandshakeCauses[] = {"no_certificate", "unknown_ca", "san_not_allowed", "protocol_version", "other"};

struct Hooks {
    std::function<void(const Request&, Responder)> handler;                 // required
    std::function<void(const Request&, Verdict)> authenticate;              // empty: every request passes
    std::function<std::shared_ptr<boost::asio::ssl::context>()> tls;       // empty: plain HTTP
    std::function<void(const std::string& path, int status)> count;         // may be empty
    std::function<void(const Refusal&)> refused;                            // may be empty
};

struct Options {
    std::chrono::milliseconds headerTimeout{5000};
    std::chrono::milliseconds idleTimeout{30000};
    std::chrono::milliseconds writeTimeout{10000};
    std::size_t maxConnections = 512;
    std::size_t maxHeaderBytes = 16 * 1024;
    int gzipLevel = 1;  // the fastest level: exposition text shrinks about twelvefold
};

class Core;

class Server {
public:
    // REQUIRES: hooks.handler is set.
    Server(Options options, Hooks hooks);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens on HOST:PORT (host "": every address; port 0 picks a free one); returns
    // the port bound. May be called more than once: every socket is served.
    // REQUIRES: called before Run. THROWS ListenError.
    unsigned short Listen(const std::string& host, unsigned short port);
    // Serves the listening TCP socket `fd` too (one handed down, as by systemd), which it then owns;
    // returns its local address and port. THROWS ListenError when `fd` is no listening TCP socket.
    std::pair<std::string, unsigned short> Adopt(int fd);
    unsigned short Port() const;  // the port of the first socket

    // Serves until Stop. REQUIRES: Listen succeeded; called once.
    void Run();
    // Thread-safe; before or during Run.
    void Stop();

private:
    std::shared_ptr<Core> core_;
};

}  // namespace Http
