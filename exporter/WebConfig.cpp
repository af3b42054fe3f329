#include "exporter/WebConfig.h"

#include <crypt.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <yaml-cpp/yaml.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace Exporter {

namespace {

constexpr std::size_t kMaxAccepted = 1024;

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
    throw WebConfigError("web config " + path + ": " + what);
}

std::string Resolve(const std::string& path, const std::string& file) {
    if (file.empty() || file[0] == '/') return file;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? file : path.substr(0, slash + 1) + file;
}

std::string Scalar(const std::string& path, const YAML::Node& node, const std::string& where) {
    if (!node.IsScalar()) Fail(path, where + " must be a text");
    return node.as<std::string>();
}

void RequireReadable(const std::string& path, const std::string& file, const std::string& member) {
    std::ifstream in(file);
    if (!in) Fail(path, member + " " + file + " cannot be read");
}

std::string Digest(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

bool DecodeBase64(const std::string& text, std::string& out) {
    if (text.empty() || text.size() % 4 != 0) return false;
    std::vector<unsigned char> buffer(text.size() / 4 * 3 + 1);
    const int n = EVP_DecodeBlock(buffer.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return false;
    std::size_t length = static_cast<std::size_t>(n);
    // EVP_DecodeBlock keeps the bytes that padding stands for: drop them.
    if (text[text.size() - 1] == '=') --length;
    if (text[text.size() - 2] == '=') --length;
    out.assign(reinterpret_cast<const char*>(buffer.data()), length);
    return true;
}

bool EqualConstantTime(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff = static_cast<unsigned char>(diff | (a[i] ^ b[i]));
    return diff == 0;
}

}  // namespace

WebConfig LoadWebConfig(const std::string& path) {
    YAML::Node root;
    try {
        std::ifstream in(path);
        if (!in) Fail(path, "cannot open the file");
        root = YAML::Load(in);
    } catch (const YAML::Exception& e) {
        Fail(path, "line " + std::to_string(e.mark.line + 1) + ": " + e.msg);
    }
    WebConfig config;
    if (root.IsNull()) return config;
    if (!root.IsMap()) Fail(path, "expected a mapping with tls_server_config and basic_auth_users");
    for (const auto& member : root) {
        const std::string key = member.first.as<std::string>();
        const YAML::Node& value = member.second;
        if (key == "tls_server_config") {
            if (!value.IsMap()) Fail(path, "tls_server_config must be a mapping");
            for (const auto& tls : value) {
                const std::string name = tls.first.as<std::string>();
                if (name == "cert_file") {
                    config.certFile = Resolve(path, Scalar(path, tls.second, "tls_server_config.cert_file"));
                } else if (name == "key_file") {
                    config.keyFile = Resolve(path, Scalar(path, tls.second, "tls_server_config.key_file"));
                } else {
                    Fail(path, "unknown member tls_server_config." + name + "; expected cert_file, key_file");
                }
            }
            if (config.certFile.empty() || config.keyFile.empty()) {
                Fail(path, "tls_server_config needs both cert_file and key_file");
            }
            RequireReadable(path, config.certFile, "cert_file");
            RequireReadable(path, config.keyFile, "key_file");
        } else if (key == "basic_auth_users") {
            if (!value.IsMap()) Fail(path, "basic_auth_users must map user names to bcrypt hashes");
            for (const auto& user : value) {
                const std::string name = user.first.as<std::string>();
                const std::string hash = Scalar(path, user.second, "the hash of user " + name);
                if (hash.size() < 7 || hash[0] != '$' || hash[1] != '2' ||
                    (hash[2] != 'a' && hash[2] != 'b' && hash[2] != 'y') || hash[3] != '$') {
                    Fail(path, "the hash of user " + name + " is no bcrypt hash ($2a$, $2b$ or $2y$)");
                }
                if (name.empty() || name.find(':') != std::string::npos) {
                    Fail(path, "user name \"" + name + "\" is empty or holds a colon");
                }
                config.users[name] = hash;
            }
        } else {
            Fail(path, "unknown member " + key + "; expected tls_server_config, basic_auth_users");
        }
    }
    return config;
}

bool BasicAuth::Check(const std::string& authorization) {
    if (users_.empty()) return true;
    const std::string prefix = "Basic ";
    if (authorization.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string digest = Digest(authorization);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (accepted_.count(digest) != 0) return true;
    }
    std::string credentials;
    if (!DecodeBase64(authorization.substr(prefix.size()), credentials)) return false;
    const std::size_t colon = credentials.find(':');
    if (colon == std::string::npos) return false;
    const auto user = users_.find(credentials.substr(0, colon));
    if (user == users_.end()) return false;
    const std::string password = credentials.substr(colon + 1);
    crypt_data data;
    std::memset(&data, 0, sizeof data);
    const char* hashed = crypt_r(password.c_str(), user->second.c_str(), &data);
    if (hashed == nullptr || !EqualConstantTime(hashed, user->second)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (accepted_.size() < kMaxAccepted) accepted_.insert(digest);
    return true;
}

}  // namespace Exporter
