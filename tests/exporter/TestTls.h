// Certificates and TLS handshakes for the web config's tests, all in memory.
//
// MakeCertificate creates a P-256 key and a certificate for it valid for an hour: self-signed and a
// CA when `issuer` is null, otherwise signed by the issuer; `san` ("DNS:name", "IP:addr") is its
// subject alternative name when not empty. Handshake runs a TLS handshake between a new
// connection of each context over a memory pair and returns the certificate the server showed
// (PEM), or empty when either side failed. Assertions fail on OpenSSL errors in setting up.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace TestTls {

struct Certificate {
    std::string certPem;
    std::string keyPem;
    std::shared_ptr<X509> cert;
    std::shared_ptr<EVP_PKEY> key;
};

Certificate MakeCertificate(const std::string& commonName, const std::string& san, const Certificate* issuer);

std::shared_ptr<SSL_CTX> ClientContext(const Certificate* clientCert, const Certificate* trusted);

std::string Handshake(SSL_CTX* server, SSL_CTX* client);

}  // namespace TestTls
