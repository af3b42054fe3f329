// The HTTP server on loopback: hostile clients, stopping, listening, methods, gzip, deadlines and
// limits, hooks. Every deadline is checked against the deadline plus a stated tolerance.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "HttpClient.h"
#include "exporter/http/HttpServer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using HttpTest::Client;
using HttpTest::Fetch;

constexpr auto kTolerance = 400ms;     // what a loaded machine may add to a deadline the server keeps
constexpr auto kAnswerBound = 250ms;   // a scrape under attack: the slow handler's 20 ms, and margin
const std::string kBody(5000, 'm');

// A server run on a thread of its own: "/slow" answers from another thread after 20 ms, "/drop"
// drops its Responder, any other path answers kBody at once.
class TestServer {
public:
    explicit TestServer(Http::Options options = {}, Http::Hooks hooks = {}, const std::string& host = "127.0.0.1") {
        hooks.handler = [this](const Http::Request& request, Http::Responder respond) {
            const Http::Response response{200, "text/plain", {}, kBody, true};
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
        for (const auto end = Clock::now() + limit; !returned_.load(); std::this_thread::sleep_for(5ms)) {
            if (Clock::now() > end) return false;
        }
        return true;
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
    uLongf size = out.size();
    z_stream stream{};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(size);
    const bool ok = inflateInit2(&stream, 16 + 15) == Z_OK && inflate(&stream, Z_FINISH) == Z_STREAM_END;
    inflateEnd(&stream);
    return ok ? out.substr(0, stream.total_out) : "not gzip";
}

// SIGTERM blocked in the test's threads; a waiter stops the server when it comes, as the exporter's
// signal thread does.
class StopOnSigterm {
public:
    StopOnSigterm() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, &previous_);
    }
    void Watch(Http::Server& server) {
        waiter_ = std::thread([this, &server] {
            const timespec tick{0, 20 * 1000 * 1000};
            while (!done_.load()) {
                if (sigtimedwait(&set_, nullptr, &tick) == SIGTERM) return server.Stop();
            }
        });
    }
    ~StopOnSigterm() {
        done_.store(true);
        waiter_.join();
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

private:
    sigset_t set_, previous_;
    std::atomic<bool> done_{false};
    std::thread waiter_;
};

// 200 connections that send nothing and 50 that send a byte a second: each of a normal client's 20
// requests is answered 200 within kAnswerBound; SIGTERM then ends Run within 1 s.
class HttpServerAttack : public ::testing::TestWithParam<bool> {};

TEST_P(HttpServerAttack, ScrapesAnsweredAndSigtermEndsIt) {
    const bool tls = GetParam();
    Http::Options options;
    options.headerTimeout = 30s;  // the attackers stay for the whole test
    options.maxConnections = 300;
    Http::Hooks hooks;
    if (tls) hooks.tls = [context = HttpTest::SelfSignedContext()] { return context; };
    StopOnSigterm signals;  // before the server's threads start
    TestServer server(options, hooks);
    signals.Watch(server.Get());

    std::vector<std::unique_ptr<Client>> attackers;
    for (int i = 0; i < 250; ++i) attackers.push_back(std::make_unique<Client>("127.0.0.1", server.Port()));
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
    EXPECT_TRUE(attackers.front()->ClosedWithin(kTolerance));
    EXPECT_TRUE(attackers.back()->ClosedWithin(kTolerance));
    EXPECT_FALSE(Client("127.0.0.1", server.Port()).Connected()) << "still listening";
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
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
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
        ASSERT_TRUE(reply) << method;
        EXPECT_EQ(reply->status, 405) << method;
        EXPECT_EQ(reply->Field("Allow"), "GET, HEAD") << method;
    }
    // A body announced and never sent holds nothing: answered at once, the connection closed.
    Client post("127.0.0.1", server.Port());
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
        ASSERT_TRUE(got);
        EXPECT_EQ(got->Field("Vary"), "Accept-Encoding");
        EXPECT_EQ(got->Field("Content-Encoding"), gzip ? "gzip" : "");
        EXPECT_EQ(gzip ? Gunzip(got->body) : got->body, kBody);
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
    Client loris("127.0.0.1", server.Port());
    const Clock::time_point start = Clock::now();
    while (!loris.ClosedWithin(50ms) && loris.Send("a") && Clock::now() - start < 2s) {
    }
    EXPECT_GE(Clock::now() - start, 300ms - 20ms);
    EXPECT_LE(Clock::now() - start, 300ms + kTolerance);

    Client kept("127.0.0.1", server.Port());  // kept alive after an answer, closed when idle for 200 ms
    ASSERT_TRUE(kept.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n") && kept.Read());
    EXPECT_TRUE(kept.ClosedWithin(200ms + kTolerance));

    const auto big = Fetch(server.Port(), "/", "X-Big: " + std::string(2000, 'b') + "\r\n");
    EXPECT_TRUE(big && big->status == 431);

    Client first("127.0.0.1", server.Port()), second("127.0.0.1", server.Port()), third("127.0.0.1", server.Port());
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(Client("127.0.0.1", server.Port()).ClosedWithin(kTolerance)) << "a fourth connection kept";
    EXPECT_FALSE(third.ClosedWithin(0ms));
}

// Authentication decided on another thread before any handler work; counts and refusal lines;
// a dropped Responder.
TEST(HttpServerHooks, AuthenticationCountsAndRefusals) {
    std::mutex mutex;
    std::vector<std::pair<std::string, int>> counts;
    std::vector<Http::Refusal> refusals;
    std::vector<std::thread> deciders;
    Http::Hooks hooks;
    hooks.authenticate = [&](const Http::Request& request, Http::Verdict verdict) {
        const bool good = request.Header("authorization") == "Basic Z29vZA==";
        std::lock_guard<std::mutex> lock(mutex);
        deciders.emplace_back([good, verdict] { good ? verdict.Allow() : verdict.Refuse({401, "text/plain", {}, "", true}); });
    };
    hooks.count = [&](const std::string& path, int status) {
        std::lock_guard<std::mutex> lock(mutex);
        counts.emplace_back(path, status);
    };
    hooks.refused = [&](const Http::Refusal& refusal) {
        std::lock_guard<std::mutex> lock(mutex);
        refusals.push_back(refusal);
    };
    const std::string good = "Authorization: Basic Z29vZA==\r\n";
    const std::vector<std::tuple<std::string, std::string, std::string, int>> cases = {
        {"/", good, "GET", 200}, {"/slow", good, "GET", 200}, {"/", "", "GET", 401},
        {"/", "Authorization: Basic YmFk\r\n", "GET", 401}, {"/", good, "POST", 405}, {"/drop", good, "GET", 500}};
    {
        TestServer server({}, hooks);
        for (const auto& [target, fields, method, status] : cases) {
            const auto reply = Fetch(server.Port(), target, fields, method);
            EXPECT_TRUE(reply && reply->status == status) << target << ' ' << fields << method;
        }
    }
    for (std::thread& t : deciders) t.join();
    ASSERT_EQ(counts.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(counts[i], std::make_pair(std::get<0>(cases[i]), std::get<3>(cases[i])));
    }
    ASSERT_EQ(refusals.size(), 3u);  // 401, 401, 405
    for (const Http::Refusal& r : refusals) {
        EXPECT_TRUE(r.path == "/" && r.peer.rfind("127.0.0.1:", 0) == 0) << r.path << ' ' << r.peer;
        EXPECT_EQ(r.reason.find("YmFk"), std::string::npos);
    }
    EXPECT_EQ(refusals[2].status, 405);
}

}  // namespace
