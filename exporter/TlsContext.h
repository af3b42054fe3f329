// An OpenSSL server context configured from a web config's tls_server_config.
//
// Build reads the certificate (with its chain), the key and the client CAs (files or inline PEM)
// and configures versions, cipher suites (TLS 1.2 and older; by default forward-secret AEAD only:
// ECDHE with AES-GCM or ChaCha20-Poly1305), curves, the server's cipher preference, and client
// certificate checks as client_auth_type says (RequestClientCert and RequireAnyClientCert accept
// any certificate; the verifying types check the chain against client_ca_file and, when
// client_allowed_sans is given, that the certificate names one of them). No compression, no
// renegotiation, no session resumption (a connection always sees the current certificate).
// THROWS WebConfigError: "web config PATH: " and what cannot be used.
//
// NotAfter() is the served certificate's expiry, in seconds since the epoch.
//
// Native() serves an HTTP library that takes an SSL_CTX. Adopt(ssl) makes a connection created
// from another context (the server's own) use this one: call it from that context's ClientHello
// callback; it returns false when OpenSSL refuses.
//
// TlsCipherName maps a cipher suite's standard name (TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256; the
// ChaCha20 ones also without _SHA256) to OpenSSL's, empty when it is no TLS 1.2-or-older suite
// OpenSSL knows.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "exporter/WebConfig.h"

namespace Exporter {

std::string TlsCipherName(const std::string& standardName);

class TlsContext {
public:
    static std::shared_ptr<const TlsContext> Build(const TlsSettings& settings, const std::string& configPath);

    SSL_CTX* Native() const noexcept { return ctx_.get(); }
    int64_t NotAfter() const noexcept { return notAfter_; }
    bool Adopt(SSL* ssl) const;

private:
    struct Free {
        void operator()(SSL_CTX* ctx) const noexcept { SSL_CTX_free(ctx); }
    };
    TlsContext() = default;

    std::unique_ptr<SSL_CTX, Free> ctx_;
    std::string cipherList_;
    std::string groups_;
    int64_t notAfter_ = 0;
};

}  // namespace Exporter
