// The web configuration file that exporters share: TLS and basic authentication.
//
//   tls_server_config:
//     cert_file: server.crt      # PEM; relative paths are taken from the file's folder
//     key_file: server.key
//   basic_auth_users:
//     prometheus: $2y$10$...     # bcrypt hash of the password
//
// LoadWebConfig reads and checks the whole file: a YAML mapping with only these members (either
// may be left out), both files named and readable when TLS is configured, every hash a bcrypt hash
// ($2a$, $2b$ or $2y$). THROWS WebConfigError, whose what() is one line naming the file and what
// is wrong.
//
// BasicAuth checks an Authorization header against the users: true when no user is configured, or
// when the header is "Basic base64(user:password)" for a configured user and the password matches
// its hash (crypt(3)). A successful check is remembered (by a SHA-256 of the header) so that a
// scraper's repeated requests do not pay for bcrypt each time. Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

namespace Exporter {

class WebConfigError : public std::runtime_error {
public:
    explicit WebConfigError(const std::string& message) : std::runtime_error(message) {}
};

struct WebConfig {
    std::string certFile;  // empty: no TLS
    std::string keyFile;
    std::map<std::string, std::string> users;  // user -> bcrypt hash
};

WebConfig LoadWebConfig(const std::string& path);

class BasicAuth {
public:
    explicit BasicAuth(std::map<std::string, std::string> users) : users_(std::move(users)) {}
    bool Enabled() const noexcept { return !users_.empty(); }
    bool Check(const std::string& authorization);

private:
    std::map<std::string, std::string> users_;
    std::mutex mutex_;
    std::set<std::string> accepted_;  // digests of headers that passed
};

}  // namespace Exporter
