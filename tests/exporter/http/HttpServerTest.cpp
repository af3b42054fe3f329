// The HTTP server on loopback: hostile clients, stopping, listening, methods, gzip, deadlines and
// limits, hooks. Every deadline is checked against the deadline plus a stated tolerance.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <memory>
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

// What a loaded machine may add to a deadline the server keeps.
constexpr auto kTolerance = 400ms;
// A scrape under attack: the slow handler's 20 ms plus a margin for a busy machine.
constexpr auto kAnswerBound = 250ms;

const std::string kBody = [] {
    std::string body;
    for (int i = 0; i < 200; ++i) body += "tarnstats_test_value{instance=\"" + std::to_string(i) + "\"} 1\n";
    return body;
}();

// A server on 127.0.0.1 (or `host`) run on a thread of its own. "/" answers kBody at once;
// "/slow" answers it from another thread after 20 ms; "/drop" drops its Responder.
class TestServer {
public:
    explicit TestServer(Http::Options options = {}, Http::Hooks hooks = {}, const std::string& host = "127.0.0.1") {
        hooks.handler = [this](const Http::Request& request, Http::Responder respond) {
            Http::Response response;
            response.body = kBody;
            if (request.path == "/slow") {
                std::lock_guard<std::mutex> lock(mutex_);
                later_.emplace_back([respond, response] {
                    std::this_thread::sleep_for(20ms);
                    respond(response);
                });
            } else if (request.path != "/drop") {
                respond(response);
            }
        };
        server_ = std::make_unique<Http::Server>(options, std::move(hooks));
        server_->Listen(host, 0);
        thread_ = std::thread([this] {
            server_->Run();
            returned_.store(true);
        });
    }
    ~TestServer() {
        server_->Stop();
        thread_.join();
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::thread& t : later_) t.join();
    }
    unsigned short Port() const { return server_->Port(); }
    Http::Server& Get() { return *server_; }
    // Waits for Run to return; how long that took, or nothing if it took longer than `limit`.
    std::optional<Clock::duration> Returned(Clock::time_point since, Clock::duration limit) {
        while (!returned_.load()) {
            if (Clock::now() - since > limit) return std::nullopt;
            std::this_thread::sleep_for(5ms);
        }
        return Clock::now() - since;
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
    if (fd < 0) return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

std::string Gunzip(const std::string& data) {
    z_stream stream{};
    inflateInit2(&stream, 15 + 16);
    std::string out(data.size() * 50 + 1024, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : "not gzip";
}

// SIGTERM blocked in this thread and the threads it starts; a waiter stops `server` when it comes.
class StopOnSigterm {
public:
    StopOnSigterm() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, &previous_);
    }
    void Watch(Http::Server& server) {
        waiter_ = std::thread([this, &server] {
            int signal = 0;
            sigwait(&set_, &signal);
            if (!cancelled_.load()) server.Stop();
        });
    }
    ~StopOnSigterm() {
        cancelled_.store(true);  // the test ended early: the waiter is woken, the server is gone
        if (waiter_.joinable()) {
            pthread_kill(waiter_.native_handle(), SIGTERM);
            waiter_.join();
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

private:
    sigset_t set_;
    sigset_t previous_;
    std::atomic<bool> cancelled_{false};
    std::thread waiter_;
};

// Sends `text` a byte a second on each connection until destroyed.
class Trickle {
public:
    Trickle(std::vector<std::unique_ptr<Client>>& clients, std::string text)
        : thread_([this, &clients, text] {
              for (std::size_t i = 0; on_.load() && i < text.size(); ++i) {
                  for (auto& c : clients) c->Send(text.substr(i, 1));
                  for (int tick = 0; tick < 20 && on_.load(); ++tick) std::this_thread::sleep_for(50ms);
              }
          }) {}
    ~Trickle() {
        on_.store(false);
        thread_.join();
    }

private:
    std::atomic<bool> on_{true};
    std::thread thread_;
};

// 200 connections that send nothing and 50 that send a byte a second: a normal client's 20
// requests are each answered 200 within kAnswerBound; SIGTERM then ends Run within 1 s.
class HttpServerAttack : public ::testing::TestWithParam<bool> {};

TEST_P(HttpServerAttack, ScrapesAnsweredAndSigtermEndsIt) {
    const bool tls = GetParam();
    StopOnSigterm signals;
    Http::Options options;
    options.headerTimeout = 30s;  // the attackers stay for the whole test
    options.maxConnections = 300;
    Http::Hooks hooks;
    std::shared_ptr<boost::asio::ssl::context> context = tls ? HttpTest::SelfSignedContext() : nullptr;
    if (tls) hooks.tls = [context] { return context; };
    TestServer server(options, hooks);
    signals.Watch(server.Get());

    std::vector<std::unique_ptr<Client>> idle, slow;
    for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<Client>("127.0.0.1", server.Port(), false));
    for (int i = 0; i < 50; ++i) slow.push_back(std::make_unique<Client>("127.0.0.1", server.Port(), false));
    // A request's start, or the start of a TLS record announcing 255 bytes.
    const std::string text = tls ? std::string("\x16\x03\x01\x00\xff", 5) + std::string(20, '\0') : "GET / HTTP/1.1\r\nHost: x\r\n";
    auto trickle = std::make_unique<Trickle>(slow, text);

    for (int i = 0; i < 20; ++i) {
        const Clock::time_point start = Clock::now();
        auto reply = Fetch("127.0.0.1", server.Port(), tls, i % 2 ? "/slow" : "/");
        const auto took = Clock::now() - start;
        ASSERT_TRUE(reply) << "request " << i;
        EXPECT_EQ(reply->status, 200);
        EXPECT_LE(took, kAnswerBound) << "request " << i;
        std::this_thread::sleep_for(50ms);
    }
    for (const auto* attackers : {&idle, &slow}) {
        for (auto& c : *attackers) ASSERT_TRUE(c->OpenNow()) << "an attacker was let go: the attack did not last";
    }

    const Clock::time_point stop = Clock::now();
    kill(getpid(), SIGTERM);
    const auto took = server.Returned(stop, 1s + kTolerance);
    trickle.reset();
    ASSERT_TRUE(took) << "Run did not return within 1 s + tolerance";
    EXPECT_TRUE(idle.front()->ClosedWithin(kTolerance));
    EXPECT_TRUE(slow.front()->ClosedWithin(kTolerance));
    EXPECT_FALSE(Client("127.0.0.1", server.Port(), false).Connected()) << "still listening";
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, HttpServerAttack, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Tls" : "Plain"; });

TEST(HttpServerListen, SecondOwnerOfThePortRefused) {
    struct Case {
        std::string first, second;
    };
    std::vector<Case> cases = {{"127.0.0.1", "127.0.0.1"}, {"", "127.0.0.1"}, {"127.0.0.1", ""}, {"", ""}};
    if (HasIpv6Loopback()) cases.insert(cases.end(), {{"::1", "::1"}, {"", "::1"}, {"::1", ""}});
    for (const Case& c : cases) {
        TestServer first({}, {}, c.first);
        Http::Hooks hooks;
        hooks.handler = [](const Http::Request&, Http::Responder) {};
        Http::Server second({}, hooks);
        try {
            second.Listen(c.second, first.Port());
            ADD_FAILURE() << "'" << c.second << "' took the port of '" << c.first << "'";
        } catch (const Http::ListenError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("cannot listen on"), std::string::npos) << message;
            EXPECT_NE(message.find("in use"), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

TEST(HttpServerListen, EveryAddressTakesIpv4AndIpv6) {
    if (!HasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
    TestServer server({}, {}, "");
    for (const char* address : {"127.0.0.1", "::1"}) {
        auto reply = Fetch(address, server.Port(), false, "/");
        ASSERT_TRUE(reply) << address;
        EXPECT_EQ(reply->status, 200) << address;
    }
}

TEST(HttpServerRequests, MethodsAndEncodings) {
    TestServer server;
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH", "TRACE"}) {
        auto reply = Fetch("127.0.0.1", server.Port(), false, "/", "", method);
        ASSERT_TRUE(reply) << method;
        EXPECT_EQ(reply->status, 405) << method;
        EXPECT_EQ(reply->fields["allow"], "GET, HEAD") << method;
    }
    // A body announced and never sent holds nothing: answered, and the connection closed.
    Client post("127.0.0.1", server.Port(), false);
    const Clock::time_point start = Clock::now();
    post.Send("POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n");
    auto reply = post.Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 405);
    EXPECT_TRUE(post.ClosedWithin(1s));
    EXPECT_LE(Clock::now() - start, 500ms + kTolerance);

    auto head = Fetch("127.0.0.1", server.Port(), false, "/", "", "HEAD");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->fields["content-length"], std::to_string(kBody.size()));

    struct Case {
        const char* acceptEncoding;
        bool gzip;
    };
    for (const Case& c : {Case{"gzip", true}, Case{"gzip;q=0", false}, Case{"deflate, gzip;q=0.5", true},
                          Case{"identity", false}, Case{"*", true}, Case{"gzip;q=0, *", false}}) {
        auto got = Fetch("127.0.0.1", server.Port(), false, "/", std::string("Accept-Encoding: ") + c.acceptEncoding + "\r\n");
        ASSERT_TRUE(got) << c.acceptEncoding;
        EXPECT_EQ(got->fields["vary"], "Accept-Encoding");
        EXPECT_EQ(got->fields.count("content-encoding"), c.gzip ? 1u : 0u) << c.acceptEncoding;
        EXPECT_EQ(c.gzip ? Gunzip(got->body) : got->body, kBody) << c.acceptEncoding;
    }
}

TEST(HttpServerDeadlines, SlowHeadersIdleConnectionsAndLimits) {
    Http::Options options;
    options.headerTimeout = 300ms;
    options.idleTimeout = 200ms;
    options.maxConnections = 3;
    options.maxHeaderBytes = 1024;
    TestServer server(options);

    // A byte every 50 ms: each read is quick, the headers never complete; closed at 300 ms.
    Client loris("127.0.0.1", server.Port(), false);
    const Clock::time_point start = Clock::now();
    bool closed = false;
    for (char c : std::string("GET / HTTP/1.1\r\nHost: x\r\nX-Long: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")) {
        if ((closed = loris.ClosedWithin(50ms) || !loris.Send(std::string(1, c)))) break;
    }
    const auto took = Clock::now() - start;
    EXPECT_TRUE(closed);
    EXPECT_GE(took, 300ms - 20ms);
    EXPECT_LE(took, 300ms + kTolerance);

    // Kept alive after an answer, closed when idle for 200 ms.
    Client keep("127.0.0.1", server.Port(), false);
    ASSERT_TRUE(keep.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(keep.Read());
    EXPECT_TRUE(keep.ClosedWithin(200ms + kTolerance));

    const auto big = Fetch("127.0.0.1", server.Port(), false, "/", "X-Big: " + std::string(2000, 'b') + "\r\n");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 431);

    // Three connections open: the fourth is closed at once.
    std::vector<std::unique_ptr<Client>> open;
    for (int i = 0; i < 3; ++i) open.push_back(std::make_unique<Client>("127.0.0.1", server.Port(), false));
    std::this_thread::sleep_for(50ms);
    Client fourth("127.0.0.1", server.Port(), false);
    EXPECT_TRUE(fourth.ClosedWithin(kTolerance));
    EXPECT_TRUE(open.back()->OpenNow());
}

// Authentication decided on another thread; counts and refusal lines; a dropped Responder.
TEST(HttpServerHooks, AuthenticationCountsAndRefusals) {
    const std::string secret = "dXNlcjpnb29k";
    std::mutex mutex;
    std::vector<std::pair<std::string, int>> counts;
    std::vector<Http::Refusal> refusals;
    std::vector<std::thread> deciders;
    Http::Hooks hooks;
    hooks.authenticate = [&](const Http::Request& request, Http::Verdict verdict) {
        const bool good = request.Header("authorization") == "Basic " + secret;
        std::lock_guard<std::mutex> lock(mutex);
        deciders.emplace_back([good, verdict] {
            std::this_thread::sleep_for(10ms);
            if (good) {
                verdict.Allow();
            } else {
                Http::Response refused;
                refused.status = 401;
                verdict.Refuse(refused);
            }
        });
    };
    hooks.count = [&](const std::string& path, int status) {
        std::lock_guard<std::mutex> lock(mutex);
        counts.emplace_back(path, status);
    };
    hooks.refused = [&](const Http::Refusal& refusal) {
        std::lock_guard<std::mutex> lock(mutex);
        refusals.push_back(refusal);
    };
    {
        TestServer server({}, hooks);
        const std::string good = "Authorization: Basic " + secret + "\r\n";
        struct Case {
            std::string target, fields, method;
            int status;
        };
        for (const Case& c : {Case{"/", good, "GET", 200}, Case{"/slow", good, "GET", 200}, Case{"/", "", "GET", 401},
                              Case{"/", "Authorization: Basic bad\r\n", "GET", 401}, Case{"/", good, "POST", 405},
                              Case{"/drop", good, "GET", 500}}) {
            auto reply = Fetch("127.0.0.1", server.Port(), false, c.target, c.fields, c.method);
            ASSERT_TRUE(reply) << c.target;
            EXPECT_EQ(reply->status, c.status) << c.target << ' ' << c.fields;
        }
    }
    for (std::thread& t : deciders) t.join();
    const std::vector<std::pair<std::string, int>> expected = {{"/", 200}, {"/slow", 200}, {"/", 401},
                                                               {"/", 401}, {"/", 405},     {"/drop", 500}};
    EXPECT_EQ(counts, expected);
    ASSERT_EQ(refusals.size(), 3u);
    for (const Http::Refusal& r : refusals) {
        EXPECT_EQ(r.path, "/");
        EXPECT_EQ(r.peer.rfind("127.0.0.1:", 0), 0u) << r.peer;
        EXPECT_EQ(r.reason.find("good"), std::string::npos);
    }
    EXPECT_EQ(refusals[2].status, 405);
}

}  // namespace
