#include "HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace HttpTest {

std::shared_ptr<boost::asio::ssl::context> SelfSignedContext() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (key == nullptr || cert == nullptr) throw std::runtime_error("no key or certificate");
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    auto context = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
    const bool ok = SSL_CTX_use_certificate(context->native_handle(), cert) == 1 &&
                    SSL_CTX_use_PrivateKey(context->native_handle(), key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok) throw std::runtime_error("certificate not taken");
    return context;
}

Client::Client(const std::string& address, unsigned short port, bool tls, std::chrono::milliseconds timeout) : tls_(tls) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        return;
    }
    fd_ = socket(storage.ss_family, SOCK_STREAM, 0);
    if (fd_ < 0) return;
    const timeval limit{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    if (!tls) return;
    ctx_ = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd_);
    if (SSL_connect(ssl) == 1) {
        ssl_ = ssl;
    } else {
        SSL_free(ssl);
    }
}

Client::~Client() {
    if (ssl_ != nullptr) SSL_free(ssl_);
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
    if (fd_ >= 0) close(fd_);
}

bool Client::Send(std::string_view data) {
    while (!data.empty()) {
        const int n = tls_ ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                           : static_cast<int>(send(fd_, data.data(), data.size(), MSG_NOSIGNAL));
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int Client::Receive(char* data, int size) {
    if (tls_) return SSL_read(ssl_, data, size);
    const ssize_t n = recv(fd_, data, static_cast<std::size_t>(size), 0);
    return n < 0 ? -1 : static_cast<int>(n);
}

std::optional<Reply> Client::Read(bool head) {
    char chunk[16384];
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
        const int n = Receive(chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    Reply reply;
    const std::string header = buffer_.substr(0, end);
    buffer_.erase(0, end + 4);
    if (header.compare(0, 9, "HTTP/1.1 ") != 0) return std::nullopt;
    reply.status = std::stoi(header.substr(9, 3));
    for (std::size_t line = header.find("\r\n"); line != std::string::npos;) {
        const std::size_t next = header.find("\r\n", line + 2);
        const std::string field = header.substr(line + 2, next == std::string::npos ? std::string::npos : next - line - 2);
        const std::size_t colon = field.find(':');
        std::string name = field.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        reply.fields[name] = field.substr(std::min(field.size(), colon + 2));
        line = next;
    }
    const std::size_t length = head ? 0 : std::stoul(reply.fields["content-length"]);
    while (buffer_.size() < length) {
        const int n = Receive(chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    reply.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return reply;
}

bool Client::ClosedWithin(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() < 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[4096];
        const ssize_t n = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
    }
}

bool Client::OpenNow() {
    char byte;
    return recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

std::optional<Reply> Fetch(const std::string& address, unsigned short port, bool tls, const std::string& target,
                           const std::string& fields, const std::string& method) {
    Client client(address, port, tls);
    if (!client.Connected() || !client.Send(method + " " + target + " HTTP/1.1\r\nHost: test\r\n" + fields + "\r\n")) {
        return std::nullopt;
    }
    return client.Read(method == "HEAD");
}

}  // namespace HttpTest
