// The server's insides, shared by its units: the I/O context and what lives on it, the
// connections' common face, and the exchange behind a Responder or a Verdict.
//
// Threads: everything here runs on the I/O thread but Core::Post and Exchange's answers, which any
// thread may call. Lifetime: Core is shared by the Server and every exchange still unanswered, so
// that a late answer finds it stopped rather than gone; connections only refer to it, and they
// live no longer than its I/O context (the context's pending operations own them).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "exporter/http/HttpServer.h"
#include "exporter/http/Wire.h"

namespace Http {

class ConnectionBase : public std::enable_shared_from_this<ConnectionBase> {
public:
    virtual ~ConnectionBase() = default;
    virtual void Start() = 0;
    // Closes the socket at once; pending operations end with an error and do nothing more.
    virtual void CloseNow() = 0;
    // Runs the handler on the request read last (after the authentication hook allowed it).
    virtual void Dispatch() = 0;
    // Writes the answer to the request read last.
    virtual void Send(Outgoing out) = 0;
};

class Core : public std::enable_shared_from_this<Core> {
public:
    Core(Options serverOptions, Hooks serverHooks) : options(std::move(serverOptions)), hooks(std::move(serverHooks)) {}

    // Posts `work` to the I/O thread; false (and `work` dropped) once the server stopped.
    template <class Work>
    bool Post(Work&& work) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) return false;
        boost::asio::post(io, std::forward<Work>(work));
        return true;
    }
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        io.stop();
    }

    void Accept(boost::asio::ip::tcp::acceptor& acceptor);
    void Forget(ConnectionBase* connection) { live_.erase(connection); }
    // After the I/O context stopped: closes the acceptors and every connection.
    void CloseAll();

    boost::asio::io_context io;  // first: destroyed last, after what refers to it
    const Options options;
    const Hooks hooks;
    std::vector<boost::asio::ip::tcp::acceptor> acceptors;
    unsigned short port = 0;  // the first acceptor's

private:
    void Accepted(boost::asio::ip::tcp::acceptor& acceptor, boost::asio::ip::tcp::socket socket);

    std::mutex mutex_;
    bool stopped_ = false;
    std::unordered_map<ConnectionBase*, std::weak_ptr<ConnectionBase>> live_;
    std::vector<std::unique_ptr<boost::asio::steady_timer>> retries_;  // accept after EMFILE
};

// A connection made for `socket`: plain, or TLS over it with `tls`.
std::shared_ptr<ConnectionBase> MakeConnection(Core& core, boost::asio::ip::tcp::socket socket,
                                               std::shared_ptr<boost::asio::ssl::context> tls);

// One request's pending decision (authentication) or answer (handler). The first Answer or Allow
// counts; an exchange that ends undecided answers 500.
class Exchange {
public:
    enum class Stage { authenticate, handle };
    Exchange(std::shared_ptr<Core> core, std::shared_ptr<ConnectionBase> connection, Stage stage, Shape shape)
        : core_(std::move(core)), connection_(std::move(connection)), stage_(stage), shape_(shape) {}
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    void Answer(Response response);
    void Allow();

private:
    std::shared_ptr<Core> core_;
    std::shared_ptr<ConnectionBase> connection_;
    const Stage stage_;
    const Shape shape_;
    std::atomic<bool> done_{false};
};

}  // namespace Http
