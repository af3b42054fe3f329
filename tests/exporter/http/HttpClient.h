// The client side of the HTTP server's tests: blocking loopback connections whose reads and
// writes give up after 3 s (no test waits forever), plain or TLS, and a self-signed certificate.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ssl/context.hpp>

namespace HttpTest {

// A TLS server context with a fresh P-256 key and a self-signed certificate.
std::shared_ptr<boost::asio::ssl::context> SelfSignedContext();

struct Reply {
    int status = 0;
    std::string head;  // status line and header fields
    std::string body;
    std::string Field(const std::string& name) const;  // as the server spells it; empty when absent
};

class Client {
public:
    // Connects to an IPv4 or IPv6 literal; with `tls`, handshakes too.
    Client(const std::string& address, unsigned short port, bool tls = false);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Connected() const { return fd_ >= 0 && (ctx_ == nullptr || ssl_ != nullptr); }
    bool Send(std::string_view data);
    // One response (`head`: without a body); nullopt when the connection ended first.
    std::optional<Reply> Read(bool head = false);
    // Whether the server closed the connection (EOF or reset) within `wait`; 0: by now.
    bool ClosedWithin(std::chrono::milliseconds wait);

private:
    int Receive(char* data, int size);
    int fd_ = -1;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    std::string buffer_;
};

// `method` `target` on a new connection to 127.0.0.1 (or `address`), with extra header lines.
std::optional<Reply> Fetch(unsigned short port, const std::string& target, const std::string& fields = "",
                           const std::string& method = "GET", bool tls = false, const std::string& address = "127.0.0.1");

}  // namespace HttpTest
