/*
 * Implements the HTTP test client: a blocking TCP connection to a numeric IPv4 or IPv6 address,
 * optionally wrapped in TLS, with 3 s send and receive limits. It writes raw request text and
 * parses responses framed by Content-Length. A Client keeps in buffer_ any bytes read past one
 * response, so Read can be called again for the next response on a kept-alive connection. Fetch
 * uses one fresh Client per request. SelfSignedContext gives server tests a TLS context to serve.
 */
#include "HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace HttpTest {

// The certificate carries no subject, issuer or extensions. The clients here turn on no
// verification, so it is enough for a handshake.
std::shared_ptr<boost::asio::ssl::context> SelfSignedContext() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_sign(cert, key, EVP_sha256());
    auto context = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
    const bool ok = SSL_CTX_use_certificate(context->native_handle(), cert) == 1 &&
                    SSL_CTX_use_PrivateKey(context->native_handle(), key) == 1;
    // The context holds its own references to the certificate and key, so the local ones are
    // released here on both the success and the failure path.
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok) throw std::runtime_error("no certificate");
    return context;
}

// The search starts at a CRLF, so the status line is never taken for a field, and names match case
// for case. Example: in "HTTP/1.1 405 X\r\nAllow: GET\r\n", `from` is at + 5 + 4, which skips the
// CRLF, the name, the colon and the space, and the result is "GET". Read keeps the CRLF after the
// last field, so a closing CRLF is always found.
std::string Reply::Field(const std::string& name) const {
    const std::size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const std::size_t from = at + name.size() + 4;
    return head.substr(from, head.find("\r\n", from) - from);
}

// For an address in neither form, fd_ stays -1 and Connected() is false.
Client::Client(const std::string& address, unsigned short port, bool tls) {
    sockaddr_in v4{AF_INET, htons(port), {}, {}};
    sockaddr_in6 v6{AF_INET6, htons(port), 0, {}, 0};
    const bool ipv4 = inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1;
    if (!ipv4 && inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) != 1) return;
    fd_ = socket(ipv4 ? AF_INET : AF_INET6, SOCK_STREAM, 0);
    // Limits each blocking recv and send, and the SSL calls over them, to 3 s, so a silent server
    // makes them fail instead of hanging.
    const timeval limit{3, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if ((ipv4 ? connect(fd_, reinterpret_cast<sockaddr*>(&v4), sizeof v4)
              : connect(fd_, reinterpret_cast<sockaddr*>(&v6), sizeof v6)) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    if (!tls) return;
    ctx_ = SSL_CTX_new(TLS_client_method());
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    // On a failed handshake ssl_ is freed but ctx_ is kept; Connected() reads a set ctx_ with a
    // null ssl_ as not connected.
    if (SSL_connect(ssl_) != 1) {
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
}

Client::~Client() {
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
    if (fd_ >= 0) close(fd_);
}

// Loops because send and SSL_write can take part of the data; any zero or negative result returns
// false.
bool Client::Send(std::string_view data) {
    while (!data.empty()) {
        const long n = ssl_ ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                            : send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int Client::Receive(char* data, int size) {
    return ssl_ ? SSL_read(ssl_, data, size) : static_cast<int>(recv(fd_, data, static_cast<std::size_t>(size), 0));
}

// Once the blank line that ends the head is buffered, reads Content-Length and stops when the
// whole body is buffered too; otherwise reads more. Example: with the blank line found at index
// 100 and Content-Length 5000, 104 + 5000 bytes must be buffered. Anything past that stays in
// buffer_.
std::optional<Reply> Client::Read(bool head) {
    char chunk[16384];
    Reply reply;
    std::size_t end;
    std::size_t length = 0;
    for (;;) {
        if ((end = buffer_.find("\r\n\r\n")) != std::string::npos) {
            reply.head = buffer_.substr(0, end + 2);
            // The leading "0" turns a missing field into 0, and "05000" still parses as 5000. A
            // HEAD response has no body whatever Content-Length says.
            length = head ? 0 : std::stoul("0" + reply.Field("Content-Length"));
            if (buffer_.size() >= end + 4 + length) break;
        }
        const int n = Receive(chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    // Characters 9 to 11 of "HTTP/1.1 200 OK" are the status code.
    reply.status = std::stoi(reply.head.substr(9, 3));
    reply.body = buffer_.substr(end + 4, length);
    buffer_.erase(0, end + 4 + length);
    return reply;
}

// Reads the raw socket, below any TLS layer. Readable data is drained and ignored; only EOF (recv
// returning 0) or an error other than EAGAIN counts as closed. A zero wait polls once without
// blocking.
bool Client::ClosedWithin(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    for (const auto end = std::chrono::steady_clock::now() + wait;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (poll(&p, 1, static_cast<int>(std::max<long>(0, left.count()))) <= 0) return false;
        char chunk[4096];
        const ssize_t n = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN)) return true;
    }
}

// Each line in `fields` must end in CRLF, because the request is closed by one more empty line
// after them.
std::optional<Reply> Fetch(unsigned short port, const std::string& target, const std::string& fields,
                           const std::string& method, bool tls, const std::string& address) {
    Client client(address, port, tls);
    if (!client.Connected() || !client.Send(method + " " + target + " HTTP/1.1\r\nHost: test\r\n" + fields + "\r\n")) {
        return std::nullopt;
    }
    return client.Read(method == "HEAD");
}

}  // namespace HttpTest
