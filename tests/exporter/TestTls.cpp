/*
 * Builds X.509 certificates with P-256 keys in memory and runs TLS handshakes between two OpenSSL
 * contexts over a BIO pair, so tests need no sockets. MakeCertificate returns the OpenSSL objects
 * together with their PEM text, which it gets through Pem. ClientContext prepares the client side.
 * Handshake runs a server context set up by the caller against that client and returns the
 * server's certificate as PEM, so a test can tell which certificate was shown. Setup failures show
 * as gtest expectation or assertion failures, not exceptions.
 */
#include "TestTls.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace TestTls {

namespace {

// Runs `write` into a growable memory BIO and copies out what it wrote. `write` returns OpenSSL's
// 1 on success; any other result fails the test, but the bytes written so far are still returned.
template <typename Write>
std::string Pem(Write write) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    EXPECT_EQ(write(bio.get()), 1);
    char* data = nullptr;
    // BIO_get_mem_data points `data` into the BIO's own buffer, so the string copy has to be taken
    // before the unique_ptr frees the BIO at return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// Adds one extension given in OpenSSL's config-text form, such as "critical,CA:TRUE". ASSERT_NE
// only returns from this void helper, so on failure the caller carries on with the certificate
// lacking the extension.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    ASSERT_NE(ext, nullptr) << value;
    // X509_add_ext stores its own copy of the extension, which is why it is freed right after.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

}  // namespace

Certificate MakeCertificate(const std::string& commonName, const std::string& san, const Certificate* issuer) {
    // Counts up across all calls in the process, so the certificates get serials 1, 2, 3 and so
    // on, in the order they are made.
    static long serial = 1;
    Certificate out{"", "", {X509_new(), X509_free}, {EVP_EC_gen("P-256"), EVP_PKEY_free}};
    X509* cert = out.cert.get();
    // With no issuer the certificate names itself as issuer and signs with its own key; otherwise
    // the issuer's subject becomes this certificate's issuer name and the issuer's key signs it.
    X509* signer = issuer == nullptr ? cert : issuer->cert.get();
    // The value 2 means X.509 v3, the version that carries extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    // Valid from a minute ago for an hour, so a small clock difference cannot make a just-made
    // certificate not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, out.key.get());
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    // Only self-signed certificates get the CA basic constraint; issued ones carry no basic
    // constraints at all.
    if (issuer == nullptr) AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    if (!san.empty()) AddExtension(cert, signer, NID_subject_alt_name, san);
    // Signing comes after every field and extension is set, because the signature covers them.
    EXPECT_NE(X509_sign(cert, issuer == nullptr ? out.key.get() : issuer->key.get(), EVP_sha256()), 0);
    out.certPem = Pem([&](BIO* bio) { return PEM_write_bio_X509(bio, cert); });
    out.keyPem = Pem([&](BIO* bio) { return PEM_write_bio_PrivateKey(bio, out.key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    return out;
}

// `clientCert`, when given, is the certificate and key the client presents when a server asks for
// one. `trusted`, when given, is added to the store and peer verification is turned on, so a
// server whose certificate does not chain to it fails the handshake. With `trusted` null,
// verification stays off and the client goes on whatever the server shows.
std::shared_ptr<SSL_CTX> ClientContext(const Certificate* clientCert, const Certificate* trusted) {
    std::shared_ptr<SSL_CTX> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (clientCert != nullptr) {
        EXPECT_EQ(SSL_CTX_use_certificate(ctx.get(), clientCert->cert.get()), 1);
        EXPECT_EQ(SSL_CTX_use_PrivateKey(ctx.get(), clientCert->key.get()), 1);
    }
    if (trusted != nullptr) {
        X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx.get()), trusted->cert.get());
        SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    }
    return ctx;
}

// Both ends run in this one thread. The BIO pair holds what one side writes until the other side
// reads it, so the loop gives each side a turn in alternation instead of blocking.
std::string Handshake(SSL_CTX* server, SSL_CTX* client) {
    std::unique_ptr<SSL, decltype(&SSL_free)> s(SSL_new(server), SSL_free);
    std::unique_ptr<SSL, decltype(&SSL_free)> c(SSL_new(client), SSL_free);
    BIO* serverBio = nullptr;
    BIO* clientBio = nullptr;
    // Buffer sizes of 0 select the BIO pair's default size.
    EXPECT_EQ(BIO_new_bio_pair(&serverBio, 0, &clientBio, 0), 1);
    SSL_set_bio(s.get(), serverBio, serverBio);
    SSL_set_bio(c.get(), clientBio, clientBio);
    SSL_set_accept_state(s.get());
    SSL_set_connect_state(c.get());
    // Each side in turn until both are done or one fails; then, as in TLS 1.3 the client is done
    // before the server has checked the client's certificate, a byte from the server.
    int done = 0;
    // Bit 1 of `done` stands for the client and bit 2 for the server, and even rounds are the
    // client's. Example: if the client finishes on round 2, `done` becomes 1 and its later turns
    // are skipped; the server finishing on round 3 makes `done` 3 and ends the loop. The limit of
    // 40 rounds stops the loop when neither side finishes nor fails.
    for (int round = 0; round < 40 && done != 3; ++round) {
        SSL* side = round % 2 == 0 ? c.get() : s.get();
        const int bit = round % 2 == 0 ? 1 : 2;
        if ((done & bit) != 0) continue;
        const int rc = SSL_do_handshake(side);
        const int error = SSL_get_error(side, rc);
        if (rc == 1) done |= bit;
        // Only WANT_READ and WANT_WRITE mean the side must wait for the other one to move. Any
        // other error, such as a refused certificate, ends the attempt with `done` below 3.
        if (rc != 1 && error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) break;
    }
    char byte = 0;
    // The short-circuit skips the byte exchange when the loop failed. A failed write or read makes
    // `connected` false, just as a failed handshake does.
    const bool connected = done == 3 && SSL_write(s.get(), "x", 1) == 1 && SSL_read(c.get(), &byte, 1) == 1;
    // Empties this thread's OpenSSL error queue of what the failed paths left in it, so a later
    // call that reads the queue does not see those errors.
    ERR_clear_error();
    // get1 adds a reference to the certificate, and the unique_ptr drops it.
    std::unique_ptr<X509, decltype(&X509_free)> peer(SSL_get1_peer_certificate(c.get()), X509_free);
    // Empty when the connection failed or the server showed no certificate; otherwise the same PEM
    // form as Certificate::certPem, so tests can compare the two directly.
    return !connected || peer == nullptr ? "" : Pem([&](BIO* bio) { return PEM_write_bio_X509(bio, peer.get()); });
}

}  // namespace TestTls
