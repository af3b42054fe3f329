// The HTTP server on loopback: hostile clients, stopping, listening, methods, gzip, deadlines and
// limits, hooks. Every deadline is checked against the deadline plus a stated tolerance. The
// client is blocking, its reads and writes give up after 3 s: no test waits forever.
#include <gtest/gtest.h>
#include <netdb.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/ssl/context.hpp>

#include "TestTls.h"
#include "exporter/http/HttpServer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kTolerance = 400ms;     // what a loaded machine may add to a deadline the server keeps
constexpr auto kAnswerBound = 250ms;   // a scrape under attack: the slow handler's 20 ms, and margin
const std::string kBody(5000, 'm');

// A TLS server context with a fresh self-signed certificate.
std::shared_ptr<boost::asio::ssl::context> SelfSignedContext() {
    const TestTls::Certificate self = TestTls::MakeCertificate("server", "", nullptr);
    auto context = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
    SSL_CTX_use_certificate(context->native_handle(), self.cert.get());
    SSL_CTX_use_PrivateKey(context->native_handle(), self.key.get());
    return context;
}

struct Reply {
    int status = 0;
    std::string head, body;
    std::string Field(const std::string& name) const {  // as the server spells it; empty when absent
        const std::size_t at = head.find("\r\n" + name + ": "), from = at + name.size() + 4;
        return at == std::string::npos ? "" : head.substr(from, head.find("\r\n", from) - from);
    }
};

class Client {
public:
    Client(unsigned short port, bool tls = false, const std::string& address = "127.0.0.1") {
        addrinfo numeric{AI_NUMERICHOST | AI_NUMERICSERV, AF_UNSPEC, SOCK_STREAM, 0, 0, nullptr, nullptr, nullptr}, *found;
        if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &numeric, &found) != 0) return;
        fd_ = socket(found->ai_family, SOCK_STREAM, 0);
        const timeval limit{3, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        connected_ = connect(fd_, found->ai_addr, found->ai_addrlen) == 0;
        freeaddrinfo(found);
        if (!tls || !connected_) return;
        ssl_ = SSL_new(ctx_ = SSL_CTX_new(TLS_client_method()));
        SSL_set_fd(ssl_, fd_);
        connected_ = SSL_connect(ssl_) == 1;
    }
    ~Client() {
        SSL_free(ssl_);
        SSL_CTX_free(ctx_);
        close(fd_);
    }
    bool Connected() const { return connected_; }
    bool Send(const std::string& data) {
        return (ssl_ ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                     : send(fd_, data.data(), data.size(), MSG_NOSIGNAL)) == static_cast<long>(data.size());
    }
    // One response (`head`: without a body); nullopt when the connection ended first.
    std::optional<Reply> Read(bool head = false) {
        char chunk[16384];
        for (Reply reply;;) {
            const std::size_t end = buffer_.find("\r\n\r\n");
            reply.head = buffer_.substr(0, end + 2);
            const std::size_t length = head ? 0 : std::stoul("0" + reply.Field("Content-Length"));
            if (end != std::string::npos && buffer_.size() >= end + 4 + length) {
                reply.status = std::stoi(reply.head.substr(9, 3));
                reply.body = buffer_.substr(end + 4, length);
                buffer_.erase(0, end + 4 + length);
                return reply;
            }
            const int n = ssl_ ? SSL_read(ssl_, chunk, sizeof chunk) : static_cast<int>(recv(fd_, chunk, sizeof chunk, 0));
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Whether the server closed the connection (EOF or reset) within `wait`; 0: by now.
    bool ClosedWithin(std::chrono::milliseconds wait) {
        pollfd p{fd_, POLLIN, 0};
        char chunk[4096];
        for (const auto end = Clock::now() + wait; poll(&p, 1, static_cast<int>(std::max<long>(0, (end - Clock::now()) / 1ms))) > 0;) {
            const ssize_t n = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN)) return true;
        }
        return false;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    std::string buffer_;
};

// `method` `target` on a new connection, with extra header lines.
std::optional<Reply> Fetch(unsigned short port, const std::string& target, const std::string& fields = "",
                           const std::string& method = "GET", bool tls = false, const std::string& address = "127.0.0.1") {
    Client client(port, tls, address);
    if (!client.Connected() || !client.Send(method + " " + target + " HTTP/1.1\r\nHost: test\r\n" + fields + "\r\n")) return {};
    return client.Read(method == "HEAD");
}

// A server run on a thread of its own: "/slow" answers from another thread after 20 ms, "/drop"
// drops its Responder, any other path answers kBody at once.
class TestServer {
public:
    explicit TestServer(Http::Options options = {}, Http::Hooks hooks = {}, const std::string& host = "127.0.0.1") {
        hooks.handler = [this](const Http::Request& request, Http::Responder respond) {
            const Http::Response response{200, "text/plain", {}, kBody, true, ""};
            std::lock_guard<std::mutex> lock(mutex_);
            if (request.path == "/slow") {
                later_.emplace_back([respond, response] { std::this_thread::sleep_for(20ms), respond(response); });
            } else if (request.path != "/drop") {
                respond(response);
            }
        };
        server_ = std::make_unique<Http::Server>(options, std::move(hooks));
        server_->Listen(host, 0);
        thread_ = std::thread([this] { server_->Run(), returned_.store(true); });
    }
    ~TestServer() {
        server_->Stop();
        thread_.join();
        for (std::thread& t : later_) t.join();
    }
    unsigned short Port() const { return server_->Port(); }
    Http::Server& Get() { return *server_; }
    bool ReturnedWithin(Clock::duration limit) {
        for (const auto end = Clock::now() + limit; !returned_.load() && Clock::now() < end;) std::this_thread::sleep_for(5ms);
        return returned_.load();
    }

private:
    std::unique_ptr<Http::Server> server_;
    std::thread thread_;
    std::atomic<bool> returned_{false};
    std::mutex mutex_;
    std::vector<std::thread> later_;
};

bool HasIpv6Loopback() {
    const int fd = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address{AF_INET6, 0, 0, in6addr_loopback, 0};
    const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

std::string Gunzip(const std::string& data) {
    std::string out(1 << 20, '\0');
    z_stream stream{};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const bool ok = inflateInit2(&stream, 16 + 15) == Z_OK && inflate(&stream, Z_FINISH) == Z_STREAM_END;
    inflateEnd(&stream);
    return ok ? out.substr(0, stream.total_out) : "not gzip";
}

// 200 connections that send nothing and 50 that send a byte a second: each of a normal client's 20
// requests is answered 200 within kAnswerBound; SIGTERM then ends Run within 1 s.
class HttpServerAttack : public ::testing::TestWithParam<bool> {};

TEST_P(HttpServerAttack, ScrapesAnsweredAndSigtermEndsIt) {
    const bool tls = GetParam();
    Http::Options options;
    options.headerTimeout = 30s;  // the attackers stay for the whole test
    options.maxConnections = 300;
    Http::Hooks hooks;
    if (tls) hooks.tls = [context = SelfSignedContext()] { return context; };
    // SIGTERM blocked in every thread of the test; a waiter stops the server, as the exporter's does.
    sigset_t sigterm, previous;
    sigemptyset(&sigterm);
    sigaddset(&sigterm, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &sigterm, &previous);
    TestServer server(options, hooks);
    std::thread waiter([&] {
        int signal = 0;
        sigwait(&sigterm, &signal);
        server.Get().Stop();
    });
    std::vector<std::unique_ptr<Client>> attackers;
    for (int i = 0; i < 250; ++i) attackers.push_back(std::make_unique<Client>(server.Port()));
    // Untimed: answered once the server took in every attacker (accepted in order) and the TLS
    // libraries' first-use setup is done.
    EXPECT_TRUE(Fetch(server.Port(), "/", "", "GET", tls));
    // The start of a request, or of a TLS record announcing 255 bytes; a byte a second.
    const std::string text = tls ? std::string("\x16\x03\x01\x00\xff\0\0\0", 8) : "GET / HTTP/1.1\r\nHost: x\r\n";
    std::atomic<bool> attacking{true};
    std::thread trickle([&] {
        for (std::size_t i = 0; i < text.size() && attacking.load(); ++i) {
            for (std::size_t c = 200; c < attackers.size(); ++c) attackers[c]->Send(text.substr(i, 1));
            for (int tick = 0; tick < 20 && attacking.load(); ++tick) std::this_thread::sleep_for(50ms);
        }
    });
    for (int i = 0; i < 20; ++i) {
        const Clock::time_point start = Clock::now();
        const auto reply = Fetch(server.Port(), i % 2 ? "/slow" : "/", "", "GET", tls);
        EXPECT_TRUE(reply && reply->status == 200) << "request " << i;
        EXPECT_LE(Clock::now() - start, kAnswerBound) << "request " << i;
        std::this_thread::sleep_for(50ms);
    }
    for (auto& c : attackers) EXPECT_FALSE(c->ClosedWithin(0ms)) << "an attacker was let go: the attack ended early";

    kill(getpid(), SIGTERM);
    EXPECT_TRUE(server.ReturnedWithin(1s + kTolerance));
    attacking.store(false);
    trickle.join();
    waiter.join();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    EXPECT_TRUE(attackers.front()->ClosedWithin(kTolerance));
    EXPECT_TRUE(attackers.back()->ClosedWithin(kTolerance));
    EXPECT_FALSE(Client(server.Port()).Connected()) << "still listening";
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, HttpServerAttack, ::testing::Values(false, true));

TEST(HttpServerListen, SecondOwnerRefusedAndEveryAddressTakesBothFamilies) {
    std::vector<std::pair<std::string, std::string>> cases = {{"127.0.0.1", "127.0.0.1"}, {"", "127.0.0.1"}, {"127.0.0.1", ""}};
    const bool ipv6 = HasIpv6Loopback();
    if (ipv6) cases.insert(cases.end(), {{"::1", "::1"}, {"", "::1"}, {"::1", ""}, {"", ""}});
    for (const auto& [first, second] : cases) {
        TestServer owner({}, {}, first);
        Http::Server intruder({}, {[](const Http::Request&, Http::Responder) {}, {}, {}, {}, {}});
        try {
            intruder.Listen(second, owner.Port());
            ADD_FAILURE() << "'" << second << "' took the port of '" << first << "'";
        } catch (const Http::ListenError& e) {
            const std::string line = e.what();
            EXPECT_TRUE(line.find('\n') == std::string::npos && line.find("in use") != std::string::npos) << line;
        }
    }
    if (!ipv6) GTEST_SKIP() << "no IPv6 loopback on this machine";
    TestServer everywhere({}, {}, "");
    for (const char* address : {"127.0.0.1", "::1"}) {
        const auto reply = Fetch(everywhere.Port(), "/", "", "GET", false, address);
        EXPECT_TRUE(reply && reply->status == 200) << address;
    }
}

TEST(HttpServerRequests, MethodsAndEncodings) {
    TestServer server;
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH"}) {
        const auto reply = Fetch(server.Port(), "/", "", method);
        EXPECT_TRUE(reply && reply->status == 405 && reply->Field("Allow") == "GET, HEAD") << method;
    }
    // A body announced and never sent holds nothing: answered at once, the connection closed.
    Client post(server.Port());
    const Clock::time_point start = Clock::now();
    post.Send("POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n");
    const auto reply = post.Read();
    EXPECT_TRUE(reply && reply->status == 405);
    EXPECT_TRUE(post.ClosedWithin(1s));
    EXPECT_LE(Clock::now() - start, 500ms + kTolerance);  // the linger for what the client still sends

    const auto head = Fetch(server.Port(), "/", "", "HEAD");
    EXPECT_TRUE(head && head->Field("Content-Length") == std::to_string(kBody.size()));
    for (const bool gzip : {true, false}) {
        const auto got = Fetch(server.Port(), "/", gzip ? "Accept-Encoding: gzip\r\n" : "Accept-Encoding: gzip;q=0\r\n");
        // The header fields of either shape: HttpWireTest.
        EXPECT_TRUE(got && (gzip ? Gunzip(got->body) : got->body) == kBody) << gzip;
    }
}

TEST(HttpServerDeadlines, SlowHeadersIdleConnectionsAndLimits) {
    Http::Options options;
    options.headerTimeout = 300ms;
    options.idleTimeout = 200ms;
    options.maxConnections = 3;
    options.maxHeaderBytes = 1024;
    TestServer server(options);

    // A byte every 50 ms: every read is quick, the headers never complete; closed at 300 ms.
    Client loris(server.Port());
    const Clock::time_point start = Clock::now();
    while (!loris.ClosedWithin(50ms) && loris.Send("a") && Clock::now() - start < 2s) {
    }
    EXPECT_GE(Clock::now() - start, 300ms - 20ms);
    EXPECT_LE(Clock::now() - start, 300ms + kTolerance);

    Client kept(server.Port());  // kept alive after an answer, closed when idle for 200 ms
    ASSERT_TRUE(kept.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n") && kept.Read());
    EXPECT_TRUE(kept.ClosedWithin(200ms + kTolerance));

    const auto big = Fetch(server.Port(), "/", "X-Big: " + std::string(2000, 'b') + "\r\n");
    EXPECT_TRUE(big && big->status == 431);

    Client first(server.Port()), second(server.Port()), third(server.Port());
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(Client(server.Port()).ClosedWithin(kTolerance)) << "a fourth connection kept";
    EXPECT_FALSE(third.ClosedWithin(0ms));
}

// Authentication decided on another thread before any handler work; counts and refusal lines; a
// dropped Responder. The hooks run on the I/O thread alone, read here after it ended.
TEST(HttpServerHooks, AuthenticationCountsAndRefusals) {
    std::vector<std::pair<std::string, int>> counts;
    std::vector<Http::Refusal> refusals;
    std::vector<std::thread> deciders;
    Http::Hooks hooks;
    hooks.authenticate = [&](const Http::Request& request, Http::Verdict verdict) {
        const bool good = request.Header("authorization") == "Basic Z29vZA==";
        deciders.emplace_back([good, verdict] { good ? verdict.Allow() : verdict.Refuse({401, "text/plain", {}, "", true, ""}); });
    };
    hooks.count = [&](const std::string& path, int status) { counts.emplace_back(path, status); };
    hooks.refused = [&](const Http::Refusal& refusal) { refusals.push_back(refusal); };
    const std::string good = "Authorization: Basic Z29vZA==\r\n";
    const std::vector<std::tuple<std::string, std::string, std::string, int>> cases = {
        {"/", good, "GET", 200}, {"/slow", good, "GET", 200}, {"/", "", "GET", 401},
        {"/", "Authorization: Basic YmFk\r\n", "GET", 401}, {"/", good, "POST", 405}, {"/drop", good, "GET", 500}};
    std::vector<std::pair<std::string, int>> expected;
    {
        TestServer server({}, hooks);
        for (const auto& [target, fields, method, status] : cases) {
            const auto reply = Fetch(server.Port(), target, fields, method);
            EXPECT_TRUE(reply && reply->status == status) << target << ' ' << fields << method;
            expected.emplace_back(target, status);
        }
    }
    for (std::thread& t : deciders) t.join();
    EXPECT_EQ(counts, expected);
    ASSERT_EQ(refusals.size(), 3u);  // 401, 401, 405
    for (const Http::Refusal& r : refusals) {
        EXPECT_TRUE(r.path == "/" && r.peer.rfind("127.0.0.1:", 0) == 0 && r.reason.find("YmFk") == std::string::npos);
    }
    EXPECT_EQ(refusals[2].status, 405);
}

}  // namespace
