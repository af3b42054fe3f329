// The client side of the HTTP server's tests: blocking loopback connections with a receive
// timeout (so that no test waits forever), plain or TLS, and a self-signed server certificate
// made in memory.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ssl/context.hpp>

namespace HttpTest {

// A TLS server context with a fresh P-256 key and a self-signed certificate for "localhost".
std::shared_ptr<boost::asio::ssl::context> SelfSignedContext();

struct Reply {
    int status = 0;
    std::map<std::string, std::string> fields;  // names in lower case
    std::string body;
};

class Client {
public:
    // Connects to ADDRESS:port (an IPv4 or IPv6 literal); with `tls`, handshakes too. Reads and
    // writes give up after `timeout`.
    Client(const std::string& address, unsigned short port, bool tls,
           std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Connected() const { return fd_ >= 0 && (!tls_ || ssl_ != nullptr); }
    bool Send(std::string_view data);
    // One response; nullopt when the connection closed or timed out first. `head`: no body follows.
    std::optional<Reply> Read(bool head = false);
    // Whether the server closed the connection (EOF or reset) within `wait`.
    bool ClosedWithin(std::chrono::milliseconds wait);
    // Whether the connection is still open, nothing received (a look that does not wait).
    bool OpenNow();

private:
    int Receive(char* data, int size);  // >0 bytes, 0 EOF, <0 error or timeout

    int fd_ = -1;
    bool tls_ = false;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    std::string buffer_;
};

// A GET (or `method`) of `target` on a new connection, with extra header lines ("Name: value\r\n").
std::optional<Reply> Fetch(const std::string& address, unsigned short port, bool tls, const std::string& target,
                           const std::string& fields = "", const std::string& method = "GET");

}  // namespace HttpTest
