/*
 * Builds the OpenSSL server context for the web config's TLS settings and moves live connections
 * onto it. Build loads the certificate, chain and key, either inline or from files. It records the
 * certificate's expiry, sets the protocol versions, ciphers and groups, and turns off compression,
 * renegotiation, tickets and the session cache. For client authentication it loads the CA file and
 * stores the allowed SANs in an ex_data slot that is freed with the context. Adopt applies the
 * context to a connection and copies the options, CA list, verification, versions, ciphers, groups
 * and trust store onto it.
 */
#include "exporter/TlsContext.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace Exporter {

namespace {

// The default list holds only ECDHE suites with AEAD ciphers. SSL_CTX_set_cipher_list covers TLS
// 1.2 and below; TLS 1.3 suites are configured separately.
constexpr const char* kForwardSecretAead =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

using Sans = std::vector<std::string>;

// OpenSSL calls this when a context that has the slot is freed. Contexts without client
// verification hold null there, and deleting null does nothing.
void FreeSans(void*, void* sans, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<Sans*>(sans); }

// Where a context keeps the names client_allowed_sans allows; freed with the context.
int SansIndex() {
    // The function-local static is set up once, even across threads, so every context uses the
    // same slot index.
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeSans);
    return index;
}

std::string OpenSslError() {
    // Only the oldest queued error is reported. Clearing the queue stops leftover errors from
    // appearing in a later message.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    const char* reason = code == 0 ? nullptr : ERR_reason_error_string(code);
    return reason == nullptr ? "OpenSSL refuses it" : reason;
}

std::vector<std::string> SubjectAltNames(X509* cert) {
    std::vector<std::string> out;
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name->type == GEN_DNS || name->type == GEN_EMAIL || name->type == GEN_URI) {
            const ASN1_STRING* text = name->d.ia5;
            out.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                             static_cast<std::size_t>(ASN1_STRING_length(text)));
        } else if (name->type == GEN_IPADD) {
            const int length = ASN1_STRING_length(name->d.ip);
            char text[INET6_ADDRSTRLEN] = "";
            if ((length == 4 || length == 16) &&
                inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(name->d.ip), text, sizeof text)) {
                out.emplace_back(text);
            }
        }
    }
    GENERAL_NAMES_free(names);
    return out;
}

// Used when a certificate is asked for but not verified: any chain passes.
int AcceptAnyCertificate(int, X509_STORE_CTX*) { return 1; }

// The chain is checked by OpenSSL; the client's own certificate must also name an allowed SAN.
int CheckClientCertificate(int preverified, X509_STORE_CTX* store) {
    // The SAN check applies only to the client's own certificate (depth 0), and only after OpenSSL
    // has accepted the chain. Any other case keeps OpenSSL's verdict.
    if (preverified != 1 || X509_STORE_CTX_get_error_depth(store) != 0) return preverified;
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    const auto* allowed = static_cast<const Sans*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), SansIndex()));
    // An empty or absent list accepts any client whose chain verified.
    if (allowed == nullptr || allowed->empty()) return 1;
    for (const std::string& san : SubjectAltNames(X509_STORE_CTX_get_current_cert(store))) {
        if (std::find(allowed->begin(), allowed->end(), san) != allowed->end()) return 1;
    }
    // Setting a specific error gives the failed handshake a reason, rather than a generic verify
    // failure.
    X509_STORE_CTX_set_error(store, X509_V_ERR_HOSTNAME_MISMATCH);
    return 0;
}

class Loader {
public:
    Loader(SSL_CTX* ctx, std::string configPath) : ctx_(ctx), configPath_(std::move(configPath)) {}

    [[noreturn]] void Fail(const std::string& what) const {
        throw WebConfigError("web config " + configPath_ + ": " + what);
    }

    // The PEM text given inline or read from the file.
    std::string Pem(const std::string& file, const std::string& text, const char* fileMember) const {
        // A named file takes precedence over inline text.
        if (file.empty()) return text;
        std::ifstream in(file, std::ios::binary);
        if (!in) Fail(std::string("tls_server_config.") + fileMember + " " + file + " cannot be read");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    void Certificate(const std::string& pem, const std::string& what) const {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
        // The first PEM block is the leaf certificate; every further block is added as a chain
        // certificate, which the context owns once add0 succeeds.
        X509* cert = PEM_read_bio_X509_AUX(bio.get(), nullptr, nullptr, nullptr);
        if (cert == nullptr) Fail(what + " holds no PEM certificate");
        const int used = SSL_CTX_use_certificate(ctx_, cert);
        X509_free(cert);
        if (used != 1) Fail(what + ": " + OpenSslError());
        while (X509* chain = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
            if (SSL_CTX_add0_chain_cert(ctx_, chain) != 1) {
                X509_free(chain);
                Fail(what + ": " + OpenSslError());
            }
        }
        // Reading past the last certificate leaves an error in the queue, which would otherwise be
        // reported by the next OpenSslError.
        ERR_clear_error();  // the end of the text
    }

    void Key(const std::string& pem, const std::string& what) const {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
        EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
        if (key == nullptr) Fail(what + " holds no unencrypted PEM private key");
        const int used = SSL_CTX_use_PrivateKey(ctx_, key);
        EVP_PKEY_free(key);
        if (used != 1) Fail(what + ": " + OpenSslError());
        // This compares the key with the certificate loaded just before it, so Certificate must
        // run before Key.
        if (SSL_CTX_check_private_key(ctx_) != 1) Fail(what + " does not belong to the certificate");
    }

private:
    SSL_CTX* ctx_;
    std::string configPath_;
};

// Seconds since the epoch of an ASN.1 time, counted in days and seconds (time_t may be 32 bits).
int64_t EpochSeconds(const ASN1_TIME* time) {
    // ASN1_TIME_set with time 0 makes the epoch. Counting in days and seconds avoids time_t, e.g.
    // 2 days and 10 seconds give 172810. A failure gives 0.
    std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> epoch(ASN1_TIME_set(nullptr, 0), ASN1_TIME_free);
    int days = 0;
    int seconds = 0;
    if (epoch == nullptr || ASN1_TIME_diff(&days, &seconds, epoch.get(), time) != 1) return 0;
    return int64_t{days} * 86400 + seconds;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    // For example {"a", "b"} gives "a:b", and an empty list gives "".
    for (const std::string& n : names) out += (out.empty() ? "" : ":") + n;
    return out;
}

}  // namespace

std::string TlsCipherName(const std::string& standardName) {
    std::string name = standardName;
    const std::string chacha = "_CHACHA20_POLY1305";
    // Suites ending in _CHACHA20_POLY1305 get "_SHA256" appended before the lookup, e.g.
    // "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305" is looked up as
    // "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256".
    if (name.size() > chacha.size() && name.compare(name.size() - chacha.size(), chacha.size(), chacha) == 0) {
        name += "_SHA256";
    }
    // TLS 1.3 suites carry their standard names in OpenSSL too.
    const std::string openssl = OPENSSL_cipher_name(name.c_str());
    // An unknown name, or one that maps to itself, gives "".
    return openssl == "(NONE)" || openssl == name ? "" : openssl;
}

std::shared_ptr<const TlsContext> TlsContext::Build(const TlsSettings& settings, const std::string& configPath) {
    std::shared_ptr<TlsContext> built(new TlsContext());
    built->ctx_.reset(SSL_CTX_new(TLS_server_method()));
    SSL_CTX* ctx = built->ctx_.get();
    const Loader load(ctx, configPath);
    // The Loader is made first so that a failed SSL_CTX_new can be reported through Fail, which
    // does not touch the context.
    if (ctx == nullptr) load.Fail("tls_server_config: " + OpenSslError());

    const std::string certWhat = settings.certFile.empty() ? "tls_server_config.cert" : "tls_server_config.cert_file " + settings.certFile;
    const std::string keyWhat = settings.keyFile.empty() ? "tls_server_config.key" : "tls_server_config.key_file " + settings.keyFile;
    load.Certificate(load.Pem(settings.certFile, settings.cert, "cert_file"), certWhat);
    load.Key(load.Pem(settings.keyFile, settings.key, "key_file"), keyWhat);
    // The expiry is taken from the leaf certificate just installed.
    built->notAfter_ = EpochSeconds(X509_get0_notAfter(SSL_CTX_get0_certificate(ctx)));

    if (SSL_CTX_set_min_proto_version(ctx, settings.minVersion) != 1 ||
        SSL_CTX_set_max_proto_version(ctx, settings.maxVersion) != 1) {
        load.Fail("tls_server_config.min_version/max_version: " + OpenSslError());
    }
    // Kept, along with groups_, so that Adopt can apply the same lists to each connection.
    built->cipherList_ = settings.cipherSuites.empty() ? kForwardSecretAead : Joined(settings.cipherSuites);
    if (SSL_CTX_set_cipher_list(ctx, built->cipherList_.c_str()) != 1) {
        load.Fail("tls_server_config.cipher_suites: none can be used (" + OpenSslError() + ")");
    }
    built->groups_ = Joined(settings.curves);
    if (!built->groups_.empty() && SSL_CTX_set1_groups_list(ctx, built->groups_.c_str()) != 1) {
        load.Fail("tls_server_config.curve_preferences: " + OpenSslError());
    }
    // With tickets, the session cache and renegotiation all off, every connection does a full
    // handshake against the current settings.
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET |
                                 (settings.preferServerCipherSuites ? SSL_OP_CIPHER_SERVER_PREFERENCE : 0));
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_num_tickets(ctx, 0);

    // kVerifyIfGiven checks a certificate only if one is sent. kRequireAny demands a certificate
    // but accepts any, through AcceptAnyCertificate. kRequireAndVerify does both.
    const bool verifies = settings.clientAuth == ClientAuth::kVerifyIfGiven || settings.clientAuth == ClientAuth::kRequireAndVerify;
    const bool requires = settings.clientAuth == ClientAuth::kRequireAny || settings.clientAuth == ClientAuth::kRequireAndVerify;
    if (verifies) {
        const std::string what = "tls_server_config.client_ca_file " + settings.clientCaFile;
        STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(settings.clientCaFile.c_str());
        // The CA file is used twice: as the CA names sent to clients, and as the trust store that
        // client chains are checked against.
        if (names == nullptr || SSL_CTX_load_verify_locations(ctx, settings.clientCaFile.c_str(), nullptr) != 1) {
            if (names != nullptr) sk_X509_NAME_pop_free(names, X509_NAME_free);
            ERR_clear_error();
            load.Fail(what + " cannot be read or holds no PEM certificate");
        }
        // The context takes ownership of `names`.
        SSL_CTX_set_client_CA_list(ctx, names);
        // The context owns the SAN list from here and frees it through FreeSans.
        if (SSL_CTX_set_ex_data(ctx, SansIndex(), new Sans(settings.clientAllowedSans)) != 1) load.Fail(what + ": " + OpenSslError());
    }
    if (settings.clientAuth != ClientAuth::kNone) {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | (requires ? SSL_VERIFY_FAIL_IF_NO_PEER_CERT : 0),
                           verifies ? CheckClientCertificate : AcceptAnyCertificate);
    }
    return built;
}

bool TlsContext::Adopt(SSL* ssl) const {
    SSL_CTX* ctx = ctx_.get();
    // SSL_set_SSL_CTX returns the new context on success; any other result means the switch
    // failed.
    if (SSL_set_SSL_CTX(ssl, ctx) != ctx) return false;
    // Every option on the connection is cleared first, so it ends up with exactly the context's
    // options.
    SSL_clear_options(ssl, SSL_get_options(ssl));
    SSL_set_options(ssl, SSL_CTX_get_options(ctx));
    STACK_OF(X509_NAME)* names = SSL_CTX_get_client_CA_list(ctx);
    // The list is duplicated because SSL_set_client_CA_list takes ownership of what it is given.
    SSL_set_client_CA_list(ssl, names == nullptr ? nullptr : SSL_dup_CA_list(names));
    SSL_set_verify(ssl, SSL_CTX_get_verify_mode(ctx), SSL_CTX_get_verify_callback(ctx));
    SSL_set_verify_depth(ssl, SSL_CTX_get_verify_depth(ctx));
    // The && chain stops at the first step that fails and returns false, leaving the later
    // settings unapplied.
    return SSL_set_min_proto_version(ssl, SSL_CTX_get_min_proto_version(ctx)) == 1 &&
           SSL_set_max_proto_version(ssl, SSL_CTX_get_max_proto_version(ctx)) == 1 &&
           SSL_set_cipher_list(ssl, cipherList_.c_str()) == 1 &&
           (groups_.empty() || SSL_set1_groups_list(ssl, groups_.c_str()) == 1) &&
           SSL_set1_verify_cert_store(ssl, SSL_CTX_get_cert_store(ctx)) == 1 && SSL_set_num_tickets(ssl, 0) == 1;
}

}  // namespace Exporter
