// One connection's life on the I/O thread: TLS handshake, headers, authentication, handler,
// answer, and again while the connection is kept alive. One deadline timer bounds every phase;
// when it passes, the socket closes and the pending operation ends with an error.
#include <array>
#include <optional>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/read.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include "exporter/http/Core.h"

namespace Http {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// Linger arms this as the last deadline; when it passes, CloseNow ends the drain even if the
// client keeps sending.
constexpr std::chrono::milliseconds kLinger{500};  // to drain what a closing client still sends
// Drain stops after this many discarded bytes in total, so a client that keeps sending cannot keep
// a finished connection busy for the whole linger window.
constexpr std::size_t kDrainBytes = 64 * 1024;

std::string Peer(const tcp::socket& socket) {
    error_code error;
    const tcp::endpoint endpoint = socket.remote_endpoint(error);
    if (error) return "unknown";
    asio::ip::address address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    const std::string text = address.to_string();
    return (address.is_v6() ? "[" + text + "]" : text) + ':' + std::to_string(endpoint.port());
}

// Why a handshake failed, as kHandshakeCauses names it: the verification's outcome first (set by
// the client CA check and the SAN check), then OpenSSL's reason.
const char* HandshakeCause(const error_code& error, SSL* ssl) {
    // The verify result is consulted first, so a rejected certificate is named after the check
    // that rejected it, whatever reason the handshake error itself carries.
    switch (SSL_get_verify_result(ssl)) {
        case X509_V_ERR_HOSTNAME_MISMATCH:
            return "san_not_allowed";
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_CERT_UNTRUSTED:
            return "unknown_ca";
        default:
            break;
    }
    // Only errors in Asio's SSL category carry an OpenSSL code to take a reason from; a socket
    // error such as a reset counts as "other".
    if (error.category() != asio::error::get_ssl_category()) return "other";
    switch (ERR_GET_REASON(static_cast<unsigned long>(error.value()))) {
        case SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE:
            return "no_certificate";
        case SSL_R_UNSUPPORTED_PROTOCOL:
        case SSL_R_WRONG_VERSION_NUMBER:
        case SSL_R_VERSION_TOO_LOW:
        case SSL_R_NO_PROTOCOLS_AVAILABLE:
        case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
            return "protocol_version";
        default:
            return "other";
    }
}

// The parser's header limit and the flat buffer reaching its maximum both mean the headers did not
// fit in maxHeaderBytes; either one gets 431.
bool HeaderTooLarge(const error_code& error) {
    return error == http::error::header_limit || error == http::error::buffer_overflow;
}

// A malformed request, as opposed to a connection that closed or timed out while sending one.
bool Malformed(const error_code& error) {
    // Any Beast HTTP error is found by comparing categories with a known one. end_of_stream and
    // partial_message are excluded because they mean the client stopped sending, which closes the
    // connection without an answer.
    return error.category() == http::make_error_code(http::error::bad_method).category() &&
           error != http::error::end_of_stream && error != http::error::partial_message;
}

// Stream is either the bare socket or an SSL stream over it, and kTls picks the path at compile
// time. Every completion handler captures Self(), so the object lives while any operation is
// pending. Each handler first checks closed_, because CloseNow may have run in between.
template <class Stream>
class Connection final : public ConnectionBase {
public:
    // buffer_ gets maxHeaderBytes as its maximum, so bytes read ahead cannot grow it past the
    // header limit. The peer is formatted once here and reused for every request and refusal.
    Connection(Core& core, tcp::socket socket, std::shared_ptr<asio::ssl::context> tls)
        : core_(core), tls_(std::move(tls)), stream_(MakeStream(std::move(socket))), timer_(core.io),
          buffer_(core.options.maxHeaderBytes) {
        peer_ = Peer(Socket());
    }

    // A single headerTimeout covers both the handshake and the first request's headers. It is
    // armed only here, and ReadHeader does not re-arm it, so a slow handshake uses up header time.
    void Start() override {
        Arm(core_.options.headerTimeout);
        if constexpr (kTls) {
            stream_.async_handshake(asio::ssl::stream_base::server, [self = Self()](const error_code& error) {
                if (self->closed_) return;  // the deadline passed, or the server stopped
                if (error) {
                    // Status 0 with an empty method and path is how the refusal hook tells a
                    // handshake failure apart.
                    self->Refused(0, "", "", "TLS handshake: " + error.message(),
                                  HandshakeCause(error, self->stream_.native_handle()));
                    self->CloseNow();
                    return;
                }
                self->ReadHeader();
            });
        } else {
            ReadHeader();
        }
    }

    // closed_ makes this run once. Cancelling the timer and closing the socket ends every pending
    // operation with an error, and each handler then returns on closed_. Forget drops the Core's
    // weak entry, after which only those pending handlers and unanswered exchanges hold the
    // connection.
    void CloseNow() override {
        if (closed_) return;
        closed_ = true;
        error_code ignored;
        timer_.cancel();
        Socket().close(ignored);
        core_.Forget(this);
    }

    // The Exchange keeps this connection and the Core alive until it is answered, so a Responder
    // kept by another thread still finds a valid object. It takes its own copy of shape_.
    void Dispatch() override {
        if (closed_) return;
        auto exchange = std::make_shared<Exchange>(CoreShare(), Self(), Exchange::Stage::handle, shape_);
        try {
            core_.hooks.handler(request_, Responder(exchange));
        } catch (...) {
            // Answered 500 when the last Responder goes.
        }
    }

    // Reached from Answer on the I/O thread, or through Core::Post from an Exchange. The count
    // hook sees request_.path, which ReadHeader's error path has emptied. A refusal without its
    // own cause falls back to DefaultCause(status).
    void Send(Outgoing out) override {
        if (closed_) return;
        if (core_.hooks.count) core_.hooks.count(request_.path, out.status);
        if (IsRefusal(out.status)) {
            Refused(out.status, request_.method, request_.path, ReasonPhrase(out.status),
                    out.cause.empty() ? DefaultCause(out.status) : out.cause);
        }
        // out_ is a member because the write's buffers point into it until the completion handler
        // runs, which then resets it to free the body.
        out_ = std::move(out);
        Arm(core_.options.writeTimeout);
        // One gather write sends first, then the body from bodyFrom to its end. For example, a
        // 1000-byte body with bodyFrom 200 sends 800 body bytes after first.
        const std::array<asio::const_buffer, 2> buffers{
            asio::buffer(out_.first), asio::buffer(out_.body.data() + out_.bodyFrom, out_.body.size() - out_.bodyFrom)};
        asio::async_write(stream_, buffers, [self = Self()](const error_code& error, std::size_t) {
            if (self->closed_) return;
            self->out_ = Outgoing();
            if (error) {
                self->CloseNow();
            } else if (self->shape_.close) {
                self->Linger();
            } else {
                self->WaitForRequest();
            }
        });
    }

private:
    static constexpr bool kTls = !std::is_same_v<Stream, tcp::socket>;

    Stream MakeStream(tcp::socket socket) {
        if constexpr (kTls) {
            return Stream(std::move(socket), *tls_);
        } else {
            return socket;
        }
    }
    tcp::socket& Socket() {
        if constexpr (kTls) {
            return stream_.next_layer();
        } else {
            return stream_;
        }
    }
    // Downcasts shared_from_this, which yields ConnectionBase, so that captured handlers can reach
    // this class's private members.
    std::shared_ptr<Connection> Self() { return std::static_pointer_cast<Connection>(shared_from_this()); }
    std::shared_ptr<Core> CoreShare() { return core_.shared_from_this(); }

    // Sets the deadline of the phase starting now.
    void Arm(std::chrono::milliseconds timeout) {
        // expires_after cancels any earlier wait, whose handler then gets an error and returns.
        // The expiry check covers a wait that had already completed when the timer was re-armed:
        // its handler still runs, but the new expiry lies ahead, so it must not close the
        // connection.
        timer_.expires_after(timeout);
        timer_.async_wait([self = Self()](const error_code& error) {
            if (error || self->closed_ || self->timer_.expiry() > asio::steady_timer::clock_type::now()) return;
            self->CloseNow();
        });
    }

    // Keep-alive: the next request's first byte within the idle timeout, its headers then within
    // the header timeout.
    void WaitForRequest() {
        // Bytes left over from the previous read mean a pipelined request has already begun. The
        // idle wait is skipped, and its headers get headerTimeout at once.
        if (buffer_.size() > 0) {
            Arm(core_.options.headerTimeout);
            ReadHeader();
            return;
        }
        Arm(core_.options.idleTimeout);
        // Reads up to 1024 bytes (less if the buffer's maximum is lower) only to detect the next
        // request. Those bytes stay in buffer_ for ReadHeader to parse.
        stream_.async_read_some(buffer_.prepare(std::min<std::size_t>(1024, buffer_.max_size())),
                                [self = Self()](const error_code& error, std::size_t n) {
                                    if (self->closed_) return;
                                    if (error) {
                                        self->CloseNow();
                                        return;
                                    }
                                    self->buffer_.commit(n);
                                    self->Arm(self->core_.options.headerTimeout);
                                    self->ReadHeader();
                                });
    }

    void ReadHeader() {
        // A Beast parser handles one message, so each request gets a fresh one. header_limit makes
        // oversized headers fail with header_limit.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(core_.options.maxHeaderBytes));
        http::async_read_header(stream_, buffer_, *parser_, [self = Self()](const error_code& error, std::size_t) {
            if (self->closed_) return;
            if (error) {
                // Cleared so that the count hook sees an empty path, and so the error answer uses
                // a fixed shape rather than the previous request's.
                self->request_ = Request();
                self->shape_ = Shape{false, false, true, 1};
                if (HeaderTooLarge(error)) {
                    self->Answer(431, "Request Header Fields Too Large\n", "headers_too_large");
                } else if (Malformed(error)) {
                    self->Answer(400, "Bad Request\n", "malformed_request");
                } else {
                    // Any other failure, such as the client closing mid-request or a read error,
                    // closes the connection without an answer.
                    self->CloseNow();
                }
                return;
            }
            self->OnHeader();
        });
    }

    void OnHeader() {
        // The headers are complete, so the header deadline is cancelled. No deadline runs while
        // the authentication hook or the handler works; the next one is armed by Send's
        // writeTimeout.
        timer_.cancel();
        const auto& message = parser_->get();
        request_ = Request();
        request_.method = std::string(message.method_string());
        const boost::beast::string_view target = message.target();
        // Splits the target at its first '?'. "/metrics?name=x" gives path "/metrics" and query
        // "name=x"; "/a?" gives an empty query; without a '?', substr(0, npos) takes the whole
        // target.
        const std::size_t question = target.find('?');
        request_.path = std::string(target.substr(0, question));
        if (question != boost::beast::string_view::npos) request_.query = std::string(target.substr(question + 1));
        for (const auto& field : message) {
            request_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        request_.peer = peer_;
        request_.tls = kTls;

        // A body is never read: the connection closes after the answer.
        const bool body = parser_->chunked() || parser_->content_length().value_or(0) > 0;
        shape_.close = !message.keep_alive() || body;
        shape_.head = message.method() == http::verb::head;
        shape_.gzip = AcceptsGzip(request_.Header("Accept-Encoding"));
        shape_.gzipLevel = core_.options.gzipLevel;
        parser_.reset();

        // The order is method, then target, then authentication, so a bad method or target is
        // answered before the hook is consulted.
        if (message.method() != http::verb::get && message.method() != http::verb::head) {
            Answer(405, "Method Not Allowed\n", "method_not_allowed", {{"Allow", "GET, HEAD"}});
        } else if (request_.path.empty() || request_.path.front() != '/') {
            Answer(400, "Bad Request\n", "bad_target");
        } else if (core_.hooks.authenticate) {
            // An authenticate-stage Exchange lets Verdict::Allow post Dispatch, while Refuse
            // answers through Send like any response.
            auto exchange = std::make_shared<Exchange>(CoreShare(), Self(), Exchange::Stage::authenticate, shape_);
            try {
                core_.hooks.authenticate(request_, Verdict(exchange));
            } catch (...) {
                // Answered 500 when the last Verdict goes.
            }
        } else {
            Dispatch();
        }
    }

    // The server's own answer.
    void Answer(int status, std::string body, std::string cause, Fields fields = {}) {
        // Composed with the current shape_, so the server's own answers follow the same close,
        // HEAD and gzip handling as the handler's.
        Response response;
        response.status = status;
        response.body = std::move(body);
        response.cause = std::move(cause);
        response.headers = std::move(fields);
        Send(Compose(std::move(response), shape_));
    }

    void Refused(int status, const std::string& method, const std::string& path, std::string reason, std::string cause) {
        // The hook is optional. Status 0 marks a failed TLS handshake rather than a refused
        // request.
        if (core_.hooks.refused) {
            core_.hooks.refused(Refusal{status, method, path, peer_, std::move(reason), std::move(cause)});
        }
    }

    // After the last answer: no more sending, and what the client still sends is read and dropped
    // for a moment, so that closing does not reset the connection before the answer arrives.
    void Linger() {
        error_code ignored;
        // Shuts the TCP send side directly, so the client sees the end of the stream after the
        // answer while its further bytes can still be read.
        Socket().shutdown(tcp::socket::shutdown_send, ignored);
        Arm(kLinger);
        Drain();
    }
    void Drain() {
        // Reads from the raw socket beneath TLS, discarding whatever arrives. Draining ends at an
        // error (including the client's close), at kDrainBytes in total (e.g. 16 full 4096-byte
        // reads), or when kLinger's deadline closes the socket.
        Socket().async_read_some(asio::buffer(drain_), [self = Self()](const error_code& error, std::size_t n) {
            if (self->closed_) return;
            self->drained_ += n;
            if (error || self->drained_ >= kDrainBytes) {
                self->CloseNow();
                return;
            }
            self->Drain();
        });
    }

    Core& core_;
    std::shared_ptr<asio::ssl::context> tls_;  // kept for the stream's life
    Stream stream_;
    asio::steady_timer timer_;
    // Carries bytes read past one request's headers into the next ReadHeader, so pipelined
    // requests are not lost.
    boost::beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    Request request_;
    Shape shape_;
    Outgoing out_;
    std::string peer_;
    std::array<char, 4096> drain_{};
    std::size_t drained_ = 0;
    // Set only by CloseNow; every completion handler returns at once when it is set.
    bool closed_ = false;
};

}  // namespace

// Whether a connection uses TLS is fixed at creation, by whether Accepted got a context from the
// tls hook.
std::shared_ptr<ConnectionBase> MakeConnection(Core& core, tcp::socket socket, std::shared_ptr<asio::ssl::context> tls) {
    if (tls) return std::make_shared<Connection<asio::ssl::stream<tcp::socket>>>(core, std::move(socket), std::move(tls));
    return std::make_shared<Connection<tcp::socket>>(core, std::move(socket), nullptr);
}

}  // namespace Http
