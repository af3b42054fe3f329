/*
 * Parses the web config YAML into a WebConfig and checks it on the way, so that every problem
 * surfaces as a one-line WebConfigError. LoadWebConfig opens and parses the file, walks the root
 * mapping with Reader::EachMember and hands each known section to ReadTls, ReadHttp or ReadUsers.
 * Those use Reader's typed accessors, each of which fails with the member's dotted path, such as
 * tls_server_config.min_version. ReadTls checks rules that span members only after all of them are
 * read, because keys may come in any order.
 */
#include "exporter/WebConfig.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <set>

#include "exporter/BasicAuth.h"
#include "exporter/TlsContext.h"

namespace Exporter {

namespace {

// Reads one file's members; every failure is a WebConfigError of one line.
class Reader {
public:
    explicit Reader(std::string path) : path_(std::move(path)) {}

    // Fail never returns, which lets the typed readers below end on a call to it with no return
    // statement after.
    [[noreturn]] void Fail(const std::string& what) const { throw WebConfigError("web config " + path_ + ": " + what); }

    // Calls `member` for each key of the mapping `node` (named `where`), refusing duplicate keys.
    void EachMember(const YAML::Node& node, const std::string& where,
                    const std::function<void(const std::string&, const YAML::Node&)>& member) const {
        const std::string name = where.empty() ? "the file" : where;
        if (!node.IsMap()) Fail(name + " must be a mapping");
        std::set<std::string> seen;
        for (const auto& entry : node) {
            // A non-scalar key, such as a sequence used as a key, cannot be compared or named in a
            // message, so it is refused.
            if (!entry.first.IsScalar()) Fail(name + " has a key that is not a text");
            const std::string key = entry.first.as<std::string>();
            // seen is per mapping, so one key in two different mappings is accepted; at the root
            // Join gives just the key, e.g. "tls_server_config is given twice".
            if (!seen.insert(key).second) Fail(Join(where, key) + " is given twice");
            member(key, entry.second);
        }
    }

    std::string Text(const YAML::Node& node, const std::string& where) const {
        // A zero-length scalar is refused here, so every caller of Text, File and Choice can rely
        // on at least one character.
        if (!node.IsScalar() || node.Scalar().empty()) Fail(where + " must be a non-empty text");
        return node.Scalar();
    }

    std::vector<std::string> Texts(const YAML::Node& node, const std::string& where) const {
        if (!node.IsSequence()) Fail(where + " must be a list of texts");
        std::vector<std::string> out;
        for (std::size_t i = 0; i < node.size(); ++i) out.push_back(Text(node[i], where + "[" + std::to_string(i) + "]"));
        return out;
    }

    bool Bool(const YAML::Node& node, const std::string& where) const {
        const std::string text = node.IsScalar() ? node.Scalar() : "";
        if (text == "true") return true;
        if (text == "false") return false;
        Fail(where + " must be true or false");
    }

    std::string File(const YAML::Node& node, const std::string& where) const {
        const std::string file = Text(node, where);
        // Text has refused an empty name, so file[0] exists; a leading slash marks an absolute
        // name, which is kept as given.
        if (file[0] == '/') return file;
        // With path_ /etc/x/web.yml, server.crt becomes /etc/x/server.crt; with path_ web.yml,
        // which has no slash, the name stays relative to the working directory.
        const std::size_t slash = path_.rfind('/');
        return slash == std::string::npos ? file : path_.substr(0, slash + 1) + file;
    }

    // Matching is exact and case-sensitive; on failure the message lists the accepted names in
    // table order, e.g. "TLS10, TLS11, TLS12, TLS13".
    template <typename T>
    T Choice(const YAML::Node& node, const std::string& where,
             const std::vector<std::pair<const char*, T>>& choices) const {
        const std::string text = Text(node, where);
        std::string names;
        for (const auto& c : choices) {
            if (text == c.first) return c.second;
            names += (names.empty() ? "" : ", ") + std::string(c.first);
        }
        Fail(where + " \"" + text + "\" is none of " + names);
    }

    static std::string Join(const std::string& where, const std::string& key) {
        return where.empty() ? key : where + "." + key;
    }

private:
    std::string path_;
};

// The numbers are OpenSSL's TLS1_VERSION through TLS1_3_VERSION, so they grow with the version and
// ReadTls can compare them with <.
const std::vector<std::pair<const char*, int>> kVersions = {
    {"TLS10", 0x0301}, {"TLS11", 0x0302}, {"TLS12", 0x0303}, {"TLS13", 0x0304}};

const std::vector<std::pair<const char*, ClientAuth>> kClientAuth = {
    {"NoClientCert", ClientAuth::kNone},
    {"RequestClientCert", ClientAuth::kRequest},
    {"RequireAnyClientCert", ClientAuth::kRequireAny},
    {"VerifyClientCertIfGiven", ClientAuth::kVerifyIfGiven},
    {"RequireAndVerifyClientCert", ClientAuth::kRequireAndVerify}};

const std::vector<std::pair<const char*, const char*>> kCurves = {
    {"CurveP256", "P-256"}, {"CurveP384", "P-384"}, {"CurveP521", "P-521"}, {"X25519", "X25519"}};

// The headers a user may add, and the values some of them may take (none listed: any).
const std::vector<std::pair<const char*, std::vector<const char*>>> kHeaders = {
    {"Strict-Transport-Security", {}},
    {"X-Content-Type-Options", {"nosniff"}},
    {"X-Frame-Options", {"deny", "sameorigin"}},
    {"X-XSS-Protection", {}},
    {"Content-Security-Policy", {}}};

// ASCII case-insensitive equality; the cast to unsigned char keeps std::tolower defined for bytes
// above 127, and comparing sizes first keeps std::equal within other.
bool SameText(const std::string& a, const char* b) {
    const std::string other = b;
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

TlsSettings ReadTls(const Reader& r, const YAML::Node& node) {
    TlsSettings tls;
    // Kept only so the max_version message can say whether the minimum came from the file or from
    // the TLS12 default.
    bool minGiven = false;
    r.EachMember(node, "tls_server_config", [&](const std::string& key, const YAML::Node& value) {
        const std::string where = "tls_server_config." + key;
        if (key == "cert_file") {
            tls.certFile = r.File(value, where);
        } else if (key == "key_file") {
            tls.keyFile = r.File(value, where);
        } else if (key == "cert") {
            tls.cert = r.Text(value, where);
        } else if (key == "key") {
            tls.key = r.Text(value, where);
        } else if (key == "client_auth_type") {
            tls.clientAuth = r.Choice(value, where, kClientAuth);
        } else if (key == "client_ca_file") {
            tls.clientCaFile = r.File(value, where);
        } else if (key == "client_allowed_sans") {
            tls.clientAllowedSans = r.Texts(value, where);
        } else if (key == "min_version") {
            tls.minVersion = r.Choice(value, where, kVersions);
            minGiven = true;
        } else if (key == "max_version") {
            tls.maxVersion = r.Choice(value, where, kVersions);
        } else if (key == "cipher_suites") {
            for (const std::string& name : r.Texts(value, where)) {
                const std::string openssl = TlsCipherName(name);
                if (openssl.empty()) r.Fail(where + ": \"" + name + "\" is no TLS 1.2 cipher suite this server knows");
                tls.cipherSuites.push_back(openssl);
            }
            // An empty list means the default in TlsSettings, so an explicit empty list is refused
            // rather than read that way.
            if (tls.cipherSuites.empty()) r.Fail(where + " is empty");
        } else if (key == "curve_preferences") {
            for (const std::string& name : r.Texts(value, where)) {
                // The checked text is wrapped back into a scalar node to reuse Choice's matching
                // and message; the failure names the list, not the element.
                tls.curves.push_back(r.Choice(YAML::Node(name), where, kCurves));
            }
            if (tls.curves.empty()) r.Fail(where + " is empty");
        } else if (key == "prefer_server_cipher_suites") {
            tls.preferServerCipherSuites = r.Bool(value, where);
        } else {
            r.Fail("unknown member " + where +
                   "; expected cert_file, key_file, cert, key, client_auth_type, client_ca_file, client_allowed_sans,"
                   " min_version, max_version, cipher_suites, curve_preferences, prefer_server_cipher_suites");
        }
    });
    // Exactly one of each pair is required: both empty and both set make the two sides equal and
    // fail.
    if (tls.certFile.empty() == tls.cert.empty()) r.Fail("tls_server_config needs one of cert_file and cert");
    if (tls.keyFile.empty() == tls.key.empty()) r.Fail("tls_server_config needs one of key_file and key");
    // Only the two verifying types use client_ca_file and client_allowed_sans, so the checks below
    // refuse either one given with a type that does not verify.
    const bool verifies = tls.clientAuth == ClientAuth::kVerifyIfGiven || tls.clientAuth == ClientAuth::kRequireAndVerify;
    if (verifies && tls.clientCaFile.empty()) {
        r.Fail("tls_server_config.client_auth_type verifies client certificates but client_ca_file is not given");
    }
    if (!verifies && !tls.clientCaFile.empty()) {
        r.Fail("tls_server_config.client_ca_file is given but client_auth_type verifies no client certificate");
    }
    if (!verifies && !tls.clientAllowedSans.empty()) {
        r.Fail("tls_server_config.client_allowed_sans is given but client_auth_type verifies no client certificate");
    }
    // maxVersion 0 means the newest and is never too old; otherwise, e.g., max TLS11 (0x0302)
    // against the default min TLS12 (0x0303) fails.
    if (tls.maxVersion != 0 && tls.maxVersion < tls.minVersion) {
        r.Fail(std::string("tls_server_config.max_version is older than ") +
               (minGiven ? "min_version" : "the default min_version TLS12"));
    }
    return tls;
}

void ReadHttp(const Reader& r, const YAML::Node& node, WebConfig& config) {
    r.EachMember(node, "http_server_config", [&](const std::string& key, const YAML::Node& value) {
        if (key == "http2") {
            if (r.Bool(value, "http_server_config.http2")) {
                r.Fail("http_server_config.http2 cannot be true: this server speaks HTTP/1.1 only");
            }
        } else if (key == "headers") {
            r.EachMember(value, "http_server_config.headers", [&](const std::string& name, const YAML::Node& text) {
                const std::string where = "http_server_config.headers." + name;
                const std::string v = r.Text(text, where);
                // A CR or LF in the value would end the header line early in the response, so
                // either one is refused.
                if (v.find_first_of("\r\n") != std::string::npos) r.Fail(where + " holds a line break");
                const auto known = std::find_if(kHeaders.begin(), kHeaders.end(),
                                                [&](const auto& h) { return SameText(name, h.first); });
                if (known == kHeaders.end()) r.Fail(where + " cannot be set here");
                // An empty value list means any value; otherwise the value must equal one of them
                // ignoring case, e.g. DENY passes for X-Frame-Options.
                if (!known->second.empty() && std::none_of(known->second.begin(), known->second.end(),
                                                           [&](const char* allowed) { return SameText(v, allowed); })) {
                    r.Fail(where + " \"" + v + "\" is not a value this header may take");
                }
                // The name stored is the table's spelling, so x-frame-options in the file is sent
                // as X-Frame-Options; the value keeps the file's spelling.
                config.headers.emplace_back(known->first, v);
            });
        } else {
            r.Fail("unknown member http_server_config." + key + "; expected headers, http2");
        }
    });
}

void ReadUsers(const Reader& r, const YAML::Node& node, WebConfig& config) {
    r.EachMember(node, "basic_auth_users", [&](const std::string& name, const YAML::Node& value) {
        // Basic authentication splits user and password at the first colon, so a name holding a
        // colon could never be matched.
        if (name.empty() || name.find(':') != std::string::npos) {
            r.Fail("basic_auth_users: user name \"" + name + "\" is empty or holds a colon");
        }
        const std::string where = "basic_auth_users." + name;
        const std::string hash = r.Text(value, where);
        // An empty result means a well-formed hash; anything else is the reason it is not one.
        const std::string problem = BcryptHashProblem(hash);
        if (!problem.empty()) r.Fail(where + " is no bcrypt hash: " + problem);
        config.users[name] = hash;
    });
}

}  // namespace

WebConfig LoadWebConfig(const std::string& path) {
    const Reader r(path);
    YAML::Node root;
    // The open check sits inside the try, but its WebConfigError is no YAML::Exception and passes
    // straight out; only parse errors are caught below.
    try {
        std::ifstream in(path);
        if (!in) r.Fail("cannot open the file");
        root = YAML::Load(in);
    } catch (const YAML::Exception& e) {
        // yaml-cpp counts mark lines from zero, hence the +1, so the message matches an editor's
        // line numbers.
        r.Fail("line " + std::to_string(e.mark.line + 1) + ": " + e.msg);
    }
    // An empty file loads as a null node and {} as an empty map; both are refused rather than read
    // as a config that sets nothing.
    if (root.IsNull() || (root.IsMap() && root.size() == 0)) {
        r.Fail("the file is empty; give tls_server_config, http_server_config or basic_auth_users, or leave the option out");
    }
    if (!root.IsMap()) r.Fail("expected a mapping with tls_server_config, http_server_config and basic_auth_users");
    WebConfig config;
    r.EachMember(root, "", [&](const std::string& key, const YAML::Node& value) {
        if (key == "tls_server_config") {
            config.tls = ReadTls(r, value);
        } else if (key == "http_server_config") {
            ReadHttp(r, value, config);
        } else if (key == "basic_auth_users") {
            ReadUsers(r, value, config);
        } else {
            r.Fail("unknown member " + key + "; expected tls_server_config, http_server_config, basic_auth_users");
        }
    });
    return config;
}

}  // namespace Exporter
