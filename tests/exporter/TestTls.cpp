#include "TestTls.h"

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <functional>

namespace TestTls {

namespace {

std::string Pem(const std::function<int(BIO*)>& write) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    EXPECT_EQ(write(bio.get()), 1);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    ASSERT_NE(ext, nullptr) << value;
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

}  // namespace

Certificate MakeCertificate(const std::string& commonName, const std::string& san, const Certificate* issuer) {
    static long serial = 1;
    Certificate out;
    out.key.reset(EVP_EC_gen("P-256"), EVP_PKEY_free);
    out.cert.reset(X509_new(), X509_free);
    X509* cert = out.cert.get();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, out.key.get());
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509* issuerCert = issuer == nullptr ? cert : issuer->cert.get();
    X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));
    if (issuer == nullptr) AddExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
    if (!san.empty()) AddExtension(cert, issuerCert, NID_subject_alt_name, san.c_str());
    EXPECT_NE(X509_sign(cert, issuer == nullptr ? out.key.get() : issuer->key.get(), EVP_sha256()), 0);
    out.certPem = Pem([&](BIO* bio) { return PEM_write_bio_X509(bio, cert); });
    out.keyPem = Pem([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, out.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return out;
}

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

std::string Handshake(SSL_CTX* server, SSL_CTX* client) {
    std::unique_ptr<SSL, decltype(&SSL_free)> s(SSL_new(server), SSL_free);
    std::unique_ptr<SSL, decltype(&SSL_free)> c(SSL_new(client), SSL_free);
    BIO* serverBio = nullptr;
    BIO* clientBio = nullptr;
    EXPECT_EQ(BIO_new_bio_pair(&serverBio, 0, &clientBio, 0), 1);
    SSL_set_bio(s.get(), serverBio, serverBio);
    SSL_set_bio(c.get(), clientBio, clientBio);
    SSL_set_accept_state(s.get());
    SSL_set_connect_state(c.get());
    bool serverDone = false;
    bool clientDone = false;
    for (int round = 0; round < 20 && !(serverDone && clientDone); ++round) {
        for (auto side : {std::make_pair(c.get(), &clientDone), std::make_pair(s.get(), &serverDone)}) {
            if (*side.second) continue;
            const int rc = SSL_do_handshake(side.first);
            const int error = SSL_get_error(side.first, rc);
            if (rc == 1) {
                *side.second = true;
            } else if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                ERR_clear_error();
                return "";
            }
        }
    }
    // In TLS 1.3 the client is done before the server has checked the client's certificate: a
    // refusal arrives as an alert on the first read.
    char byte = 0;
    SSL_write(s.get(), "x", 1);
    if (!serverDone || !clientDone || SSL_read(c.get(), &byte, 1) != 1) {
        ERR_clear_error();
        return "";
    }
    std::unique_ptr<X509, decltype(&X509_free)> peer(SSL_get1_peer_certificate(c.get()), X509_free);
    return peer == nullptr ? "" : Pem([&](BIO* bio) { return PEM_write_bio_X509(bio, peer.get()); });
}

}  // namespace TestTls
