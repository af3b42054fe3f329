// The web configuration file that exporters share: TLS, response headers and basic authentication.
//
//   tls_server_config:
//     cert_file: server.crt          # PEM; or `cert:` with the PEM text itself
//     key_file: server.key           # PEM; or `key:` with the PEM text itself
//     client_auth_type: RequireAndVerifyClientCert   # default NoClientCert
//     client_ca_file: clients.crt    # the CAs that sign client certificates
//     client_allowed_sans: [scraper.example]          # any of these in the client's SANs
//     min_version: TLS12             # TLS10..TLS13; default TLS12
//     max_version: TLS13             # default: the newest
//     cipher_suites: [TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256]  # TLS 1.2 and older; default:
//                                    # forward-secret AEAD suites only
//     curve_preferences: [X25519, CurveP256]
//     prefer_server_cipher_suites: true               # default true
//   http_server_config:
//     http2: false                   # this server speaks HTTP/1.1 only
//     headers:                       # added to every answer; only the security headers
//       Strict-Transport-Security: max-age=31536000
//   basic_auth_users:
//     prometheus: $2y$10$...         # bcrypt hash of the password
//
// LoadWebConfig reads and checks the whole file: a YAML mapping with some of these members and no
// other, no key twice in one mapping, not empty; relative file names are taken from the file's
// folder; every hash a well-formed bcrypt hash ($2a$, $2b$ or $2y$, cost 4 to 31, 22 characters
// of salt and 31 of hash in bcrypt's alphabet). Files named are not read here (TlsContext reads
// them). THROWS WebConfigError, whose what() is one line: "web config PATH: " and what is wrong,
// naming the member.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Exporter {

class WebConfigError : public std::runtime_error {
public:
    explicit WebConfigError(const std::string& message) : std::runtime_error(message) {}
};

enum class ClientAuth { kNone, kRequest, kRequireAny, kVerifyIfGiven, kRequireAndVerify };

// TLS protocol versions as OpenSSL numbers them (TLS1_2_VERSION ...); 0 for max: the newest.
struct TlsSettings {
    std::string certFile, keyFile;  // one of file and inline text each
    std::string cert, key;
    ClientAuth clientAuth = ClientAuth::kNone;
    std::string clientCaFile;
    std::vector<std::string> clientAllowedSans;
    int minVersion = 0x0303;  // TLS 1.2
    int maxVersion = 0;
    std::vector<std::string> cipherSuites;  // OpenSSL's names; empty: the forward-secret AEAD default
    std::vector<std::string> curves;        // OpenSSL's group names; empty: OpenSSL's default
    bool preferServerCipherSuites = true;
};

struct WebConfig {
    std::optional<TlsSettings> tls;                 // none: plain HTTP
    std::vector<std::pair<std::string, std::string>> headers;  // in the file's order
    std::map<std::string, std::string> users;       // user -> bcrypt hash
};

WebConfig LoadWebConfig(const std::string& path);

}  // namespace Exporter
