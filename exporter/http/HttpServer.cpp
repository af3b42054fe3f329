/*
 * Implements the public server on top of Core. Listen and Adopt add listening sockets before Run;
 * Run starts an accept loop on each of them and drives the I/O context on the calling thread; Stop
 * or the destructor stops the context and closes everything. Each accepted socket becomes a
 * connection recorded in live_ by raw pointer with a weak reference, so CloseAll can reach the
 * connections still alive without owning them. Responder and Verdict forward to a shared Exchange,
 * which acts at most once and posts its result to the I/O thread; an Exchange dropped unanswered
 * sends 500.
 */
#include "exporter/http/HttpServer.h"

#include <algorithm>
#include <cctype>

#include <sys/socket.h>

#include <boost/asio/ip/v6_only.hpp>

#include "exporter/http/Core.h"

namespace Http {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// A failed accept waits this long on a timer of its own before that acceptor accepts again.
constexpr std::chrono::milliseconds kAcceptRetry{100};  // after the process ran out of descriptors

// Used only in ListenError messages. Any host containing ':' is taken as IPv6 and bracketed, so
// "::1" with port 9100 gives "[::1]:9100".
std::string HostPort(const std::string& host, unsigned short port) {
    const bool brackets = host.find(':') != std::string::npos;
    return (brackets ? "[" + host + "]" : host) + ':' + std::to_string(port);
}

}  // namespace

std::string_view Request::Header(std::string_view name) const {
    // A linear scan with ASCII case folding that returns the first match in the order sent; the
    // view points into headers and is valid while the Request lives.
    for (const auto& [field, value] : headers) {
        if (field.size() == name.size() &&
            std::equal(field.begin(), field.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            return value;
        }
    }
    return {};
}

void Responder::operator()(Response response) const { exchange_->Answer(std::move(response)); }
void Verdict::Allow() const { exchange_->Allow(); }
void Verdict::Refuse(Response response) const { exchange_->Answer(std::move(response)); }

Exchange::~Exchange() {
    // done_ is set once Answer or Allow has run. Otherwise a 500 goes through the ordinary Answer
    // path, so it is posted to the I/O thread, or dropped once the Core has stopped.
    if (done_.load()) return;
    try {
        Response failed;
        failed.status = 500;
        failed.body = "Internal Server Error\n";
        Answer(std::move(failed));
    } catch (...) {
        connection_.reset();  // no memory for the answer: the connection closes when its deadline passes
    }
}

void Exchange::Answer(Response response) {
    // exchange(true) lets exactly one caller through, even when threads race. Compose, and with it
    // any gzip work, runs on the answering thread.
    if (done_.exchange(true)) return;
    Outgoing out = Compose(std::move(response), shape_);
    // The connection is captured by shared_ptr, so it survives until the posted Send runs. Send
    // itself returns if the connection has closed in the meantime.
    core_->Post([connection = connection_, out = std::move(out)]() mutable { connection->Send(std::move(out)); });
}

void Exchange::Allow() {
    // An Allow on a handler-stage exchange returns before touching done_, so it neither answers
    // nor blocks a later Answer.
    if (stage_ != Stage::authenticate || done_.exchange(true)) return;
    core_->Post([connection = connection_] { connection->Dispatch(); });
}

void Core::Accept(tcp::acceptor& acceptor) {
    acceptor.async_accept([this, &acceptor](const boost::system::error_code& error, tcp::socket socket) {
        // operation_aborted or a closed acceptor means CloseAll has begun, so the loop ends
        // without accepting again.
        if (error == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (!error) {
            Accepted(acceptor, std::move(socket));
            return;
        }
        // Out of descriptors or memory: accept again a little later rather than spin.
        auto& timer = retries_.emplace_back(std::make_unique<asio::steady_timer>(io, kAcceptRetry));
        timer->async_wait([this, &acceptor, raw = timer.get()](const boost::system::error_code&) {
            retries_.erase(std::find_if(retries_.begin(), retries_.end(), [raw](const auto& t) { return t.get() == raw; }));
            Accept(acceptor);
        });
    });
}

void Core::Accepted(tcp::acceptor& acceptor, tcp::socket socket) {
    // The next accept is armed first, so the loop continues whatever becomes of this socket.
    Accept(acceptor);
    // With maxConnections open (512 by default), the new socket is closed without a word; live_
    // shrinks as connections call Forget.
    if (live_.size() >= options.maxConnections) {
        boost::system::error_code ignored;
        socket.close(ignored);
        return;
    }
    boost::system::error_code error;
    // A failure to set TCP_NODELAY is ignored, and the connection proceeds anyway.
    socket.set_option(tcp::no_delay(true), error);
    std::shared_ptr<asio::ssl::context> tls;
    if (hooks.tls) {
        // The tls hook is asked for every connection, so each connection uses whatever context the
        // hook currently returns. A null result closes the socket.
        tls = hooks.tls();
        if (!tls) {
            socket.close(error);
            return;
        }
    }
    std::shared_ptr<ConnectionBase> connection = MakeConnection(*this, std::move(socket), std::move(tls));
    // live_ holds only weak references; the connection's pending operations own it.
    live_.emplace(connection.get(), connection);
    connection->Start();
}

void Core::CloseAll() {
    boost::system::error_code ignored;
    for (tcp::acceptor& acceptor : acceptors) acceptor.close(ignored);
    retries_.clear();
    // live_ is moved out first because each CloseNow calls Forget, which would otherwise erase
    // from the map being iterated. It is then cleared to leave it in a known empty state.
    const auto live = std::move(live_);
    live_.clear();
    for (const auto& entry : live) {
        if (const std::shared_ptr<ConnectionBase> connection = entry.second.lock()) connection->CloseNow();
    }
}

Server::Server(Options options, Hooks hooks) : core_(std::make_shared<Core>(std::move(options), std::move(hooks))) {}

Server::~Server() {
    // Stopping first makes later Posts fail; CloseAll then runs even if Run already ran it,
    // finding live_ empty.
    core_->Stop();
    core_->CloseAll();
}

unsigned short Server::Listen(const std::string& host, unsigned short port) {
    const std::string where = HostPort(host, port);
    boost::system::error_code error;
    tcp::endpoint endpoint;
    if (host.empty()) {
        // Every address: one IPv6 socket that takes IPv4 too; IPv4 alone where IPv6 is missing.
        tcp::acceptor probe(core_->io);
        // The probe only tests whether an IPv6 socket can be opened; it closes when it goes out of
        // scope.
        probe.open(tcp::v6(), error);
        endpoint = error ? tcp::endpoint(tcp::v4(), port) : tcp::endpoint(tcp::v6(), port);
    } else {
        const asio::ip::address address = asio::ip::make_address(host, error);
        if (error) throw ListenError("cannot listen on " + where + ": not an IP address");
        endpoint = tcp::endpoint(address, port);
    }
    tcp::acceptor acceptor(core_->io);
    acceptor.open(endpoint.protocol(), error);
    // SO_REUSEADDR lets a restart bind while old connections linger; on Linux it never lets a
    // second socket listen on the port (that would take SO_REUSEPORT, which is never set).
    if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    // Dual-stack is requested only for the unspecified IPv6 address; a specific IPv6 host keeps
    // the system's setting.
    if (!error && endpoint.address().is_v6() && endpoint.address().is_unspecified()) {
        acceptor.set_option(asio::ip::v6_only(false), error);
    }
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) throw ListenError("cannot listen on " + where + ": " + error.message());
    // Read after binding, so that port 0 reports the port the system picked.
    const unsigned short bound = acceptor.local_endpoint().port();
    // Port() reports whichever socket was added first, through Listen or Adopt alike.
    if (core_->acceptors.empty()) core_->port = bound;
    core_->acceptors.push_back(std::move(acceptor));
    return bound;
}

std::pair<std::string, unsigned short> Server::Adopt(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int listening = 0;
    socklen_t size = sizeof listening;
    // Rejects a descriptor that is not an IPv4 or IPv6 socket, or that is not listening. A Unix
    // socket fails the family check, and a TCP socket that never called listen fails
    // SO_ACCEPTCONN.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (address.ss_family != AF_INET && address.ss_family != AF_INET6) ||
        getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening == 0) {
        throw ListenError("file descriptor " + std::to_string(fd) + " is no listening TCP socket");
    }
    boost::system::error_code error;
    tcp::acceptor acceptor(core_->io);
    acceptor.assign(address.ss_family == AF_INET ? tcp::v4() : tcp::v6(), fd, error);
    if (error) throw ListenError("file descriptor " + std::to_string(fd) + ": " + error.message());
    const tcp::endpoint local = acceptor.local_endpoint(error);
    if (core_->acceptors.empty()) core_->port = local.port();
    core_->acceptors.push_back(std::move(acceptor));
    return {local.address().to_string(), local.port()};
}

unsigned short Server::Port() const { return core_->port; }

void Server::Run() {
    // Accepting starts only here; until then, clients of sockets from Listen and Adopt wait in the
    // backlog.
    for (tcp::acceptor& acceptor : core_->acceptors) core_->Accept(acceptor);
    // Returns once Stop stops the context. CloseAll then closes the acceptors and every connection
    // the stopped context left pending.
    core_->io.run();
    core_->CloseAll();
}

void Server::Stop() { core_->Stop(); }

}  // namespace Http
