// The web config: what it refuses and in how many lines, TLS as each member configures it, and
// reloading (a rotated certificate reaches the next handshake; a broken file keeps the last good).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "TestTls.h"
#include "exporter/WebConfigHolder.h"

namespace {

using namespace Exporter;

// Makes a fresh directory under /tmp for one test and, when the test ends, deletes it with
// everything written into it.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X's in place, so the pattern must be a writable array rather
        // than a string literal.
        char path[] = "/tmp/tarnstats-webconfig-XXXXXX";
        dir_ = mkdtemp(path);
    }
    // The single quotes keep the directory path a single argument to rm.
    ~TempDir() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    // Returns the full path, which the tests hand to WebConfigHolder. The configs written here
    // refer to their sibling files, such as cert.pem, by bare name.
    std::string Write(const std::string& name, const std::string& text) const {
        // A new file each time, as a rotation by rename leaves it.
        const std::string path = dir_ + "/" + name;
        // The temporary ofstream is closed, and its text flushed, at the end of this statement,
        // before the rename below makes the text appear under `path`.
        std::ofstream(path + ".new") << text;
        std::rename((path + ".new").c_str(), path.c_str());
        return path;
    }

private:
    std::string dir_;
};

// A 60-character text in bcrypt's shape. It has the 7-character "$2b$04$" prefix with cost 04,
// then 22 salt characters, then 31 hash characters (30 A's and a dot). The bad-hash cases keep
// kHash.substr(7) and put a different 7-character prefix in front of it.
const std::string kHash = "$2b$04$abcdefghijklmnopqrstuu" + std::string(30, 'A') + ".";

// Indents every line of a PEM text by four spaces, so it can sit inside a YAML literal block such
// as "cert: |". Because the PEM ends in a newline, the result ends with a line holding only four
// spaces.
std::string Indented(const std::string& pem) {
    std::string out = "    ";
    for (char c : pem) out += c == '\n' ? std::string("\n    ") : std::string(1, c);
    return out;
}

// Each case is a whole config file. An accepted case must construct a WebConfigHolder without
// throwing. A refused case must throw a WebConfigError whose text contains `reason`, begins with
// "web config <path>: " and holds no newline.
TEST(WebConfig, RefusesEveryBadMemberInOneLineNamingIt) {
    TempDir dir;
    // `server` is self-signed and has an IP SAN. `other` is an unrelated key pair, whose key does
    // not match cert.pem; it drives the key_file mismatch case.
    const TestTls::Certificate server = TestTls::MakeCertificate("server", "IP:127.0.0.1", nullptr);
    const TestTls::Certificate other = TestTls::MakeCertificate("other", "", nullptr);
    dir.Write("cert.pem", server.certPem);
    dir.Write("key.pem", server.keyPem);
    dir.Write("other.key", other.keyPem);
    // An existing file that holds no PEM, so a file that cannot be parsed is tested apart from a
    // missing one (none.pem is never written).
    dir.Write("garbage.pem", "not a certificate\n");
    const std::string tls = "tls_server_config:\n  cert_file: cert.pem\n  key_file: key.pem\n";
    // A 29-character start (the 7 of "$2b$10$" plus 22 salt characters). The last cases append 31
    // hash characters of their own, or change the salt's last character, so only the part under
    // test is wrong.
    const std::string salt = "$2b$10$abcdefghijklmnopqrstuu";
    // A reason is a substring of the expected message, not the whole message, so the wording
    // around the named member can change without breaking the case.
    struct Case {
        std::string text;
        std::string reason;  // empty: accepted
    } cases[] = {
        {tls, ""},
        {tls + "  client_auth_type: RequireAndVerifyClientCert\n  client_ca_file: cert.pem\n"
               "  client_allowed_sans: [scraper.test]\n  min_version: TLS13\n  max_version: TLS13\n"
               "  cipher_suites: [TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305]\n  curve_preferences: [X25519, CurveP256]\n"
               "  prefer_server_cipher_suites: false\n",
         ""},
        {"tls_server_config:\n  cert: |\n" + Indented(server.certPem) + "\n  key: |\n" + Indented(server.keyPem) + "\n", ""},
        {"http_server_config:\n  http2: false\n  headers:\n    X-Frame-Options: deny\n", ""},
        {"basic_auth_users:\n  prometheus: " + kHash + "\n", ""},
        {"", "the file is empty"},
        {"{}\n", "the file is empty"},
        {"- a\n- list\n", "expected a mapping"},
        {"basic_auth_users:\n  a: [1\n", "line "},
        {"tls_config: {}\n", "unknown member tls_config;"},
        {tls + "tls_server_config: {}\n", "tls_server_config is given twice"},
        {tls + "  key_file: key.pem\n", "tls_server_config.key_file is given twice"},
        {tls + "  min_versions: TLS12\n", "unknown member tls_server_config.min_versions;"},
        {"tls_server_config:\n  cert_file: cert.pem\n", "tls_server_config needs one of key_file and key"},
        {tls + "  cert: x\n", "tls_server_config needs one of cert_file and cert"},
        {"tls_server_config:\n  cert_file: none.pem\n  key_file: key.pem\n", "tls_server_config.cert_file"},
        {"tls_server_config:\n  cert_file: garbage.pem\n  key_file: key.pem\n", "tls_server_config.cert_file"},
        {"tls_server_config:\n  cert_file: cert.pem\n  key_file: other.key\n", "tls_server_config.key_file"},
        {"tls_server_config:\n  cert: x\n  key_file: key.pem\n", "tls_server_config.cert holds no PEM certificate"},
        {"tls_server_config:\n  cert_file: ''\n  key_file: key.pem\n", "tls_server_config.cert_file must be a non-empty text"},
        {tls + "  min_version: TLS14\n", "tls_server_config.min_version \"TLS14\" is none of TLS10"},
        {tls + "  max_version: TLS11\n", "tls_server_config.max_version is older than the default min_version"},
        {tls + "  cipher_suites: [TLS_AES_128_GCM_SHA256]\n", "tls_server_config.cipher_suites: \"TLS_AES_128_GCM_SHA256\""},
        {tls + "  cipher_suites: []\n", "tls_server_config.cipher_suites is empty"},
        {tls + "  curve_preferences: [P256]\n", "tls_server_config.curve_preferences \"P256\""},
        {tls + "  client_auth_type: Maybe\n", "tls_server_config.client_auth_type \"Maybe\""},
        {tls + "  client_auth_type: VerifyClientCertIfGiven\n", "client_ca_file is not given"},
        {tls + "  client_ca_file: cert.pem\n", "tls_server_config.client_ca_file is given but"},
        {tls + "  client_auth_type: RequireAnyClientCert\n  client_allowed_sans: [a]\n",
         "tls_server_config.client_allowed_sans is given but"},
        {tls + "  client_auth_type: RequireAndVerifyClientCert\n  client_ca_file: garbage.pem\n",
         "tls_server_config.client_ca_file"},
        {tls + "  prefer_server_cipher_suites: maybe\n", "tls_server_config.prefer_server_cipher_suites must be true"},
        {"http_server_config:\n  http2: true\n", "http_server_config.http2 cannot be true"},
        {"http_server_config:\n  timeout: 1\n", "unknown member http_server_config.timeout;"},
        {"http_server_config:\n  headers:\n    Set-Cookie: a=b\n", "http_server_config.headers.Set-Cookie cannot be set"},
        {"http_server_config:\n  headers:\n    X-Frame-Options: allow\n", "http_server_config.headers.X-Frame-Options \"allow\""},
        {"basic_auth_users: [a]\n", "basic_auth_users must be a mapping"},
        {"basic_auth_users:\n  a: " + kHash + "\n  a: " + kHash + "\n", "basic_auth_users.a is given twice"},
        {"basic_auth_users:\n  'a:b': " + kHash + "\n", "holds a colon"},
        {"basic_auth_users:\n  a: secret\n", "basic_auth_users.a is no bcrypt hash: 6 characters"},
        {"basic_auth_users:\n  a: $2b$10$short\n", "basic_auth_users.a is no bcrypt hash: 12 characters"},
        {"basic_auth_users:\n  a: $2x$10$" + kHash.substr(7) + "\n", "starts with neither"},
        {"basic_auth_users:\n  a: $2b$99$" + kHash.substr(7) + "\n", "cost 99 is outside 4 to 31"},
        {"basic_auth_users:\n  a: $2b$1x$" + kHash.substr(7) + "\n", "no two-digit cost"},
        {"basic_auth_users:\n  a: \"" + salt + std::string(30, '!') + ".\"\n", "alphabet"},
        {"basic_auth_users:\n  a: " + salt.substr(0, salt.size() - 1) + "a" + std::string(30, 'A') + ".\n", "the salt ends"},
        {"basic_auth_users:\n  a: " + salt + std::string(31, 'A') + "\n", "the hash ends"},
    };
    // Every case overwrites the same web.yml and builds a new holder from it; the constructor is
    // where the file is loaded and checked.
    for (const Case& c : cases) {
        const std::string path = dir.Write("web.yml", c.text);
        try {
            // The reload callback is ignored here; only whether the constructor throws matters.
            WebConfigHolder holder(path, [](bool, const std::string&) {});
            EXPECT_EQ(c.reason, "") << c.text;
        } catch (const WebConfigError& e) {
            const std::string what = e.what();
            EXPECT_NE(c.reason, "") << c.text << "\n" << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << c.text << "\n" << what;
            // rfind starting at position 0 can only match at the very start, so the result is 0
            // exactly when the message begins with the prefix.
            EXPECT_EQ(what.rfind("web config " + path + ": ", 0), 0u) << what;
            // The whole complaint has to fit on one log line, even for the YAML syntax case that
            // reports a line number.
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        }
    }
}

// A server context that takes everything from the holder, as the server's is.
std::shared_ptr<SSL_CTX> ServerContext(WebConfigHolder& holder) {
    // The rotation test keeps one context across file changes and never calls InstallTls again.
    // Whatever InstallTls sets therefore has to pick up reloaded certificates by itself.
    std::shared_ptr<SSL_CTX> ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    holder.InstallTls(*ctx);
    return ctx;
}

// Each case is run with TLS 1.2 and with TLS 1.3 as max_version, against four clients. The clients
// are: no certificate; one issued by ca.pem with the allowed SAN; one from the same CA with a
// different SAN; and a self-signed one with the allowed SAN. Each `through` vector follows that
// order.
TEST(WebConfig, ClientCertificatesAreCheckedAsClientAuthTypeSays) {
    TempDir dir;
    const TestTls::Certificate server = TestTls::MakeCertificate("server", "IP:127.0.0.1", nullptr);
    const TestTls::Certificate ca = TestTls::MakeCertificate("clients", "", nullptr);
    const TestTls::Certificate allowed = TestTls::MakeCertificate("scraper", "DNS:scraper.test", &ca);
    const TestTls::Certificate otherName = TestTls::MakeCertificate("intruder", "DNS:intruder.test", &ca);
    // Same name and SAN as `allowed` but not signed by ca.pem, so only the chain check can refuse
    // it.
    const TestTls::Certificate selfSigned = TestTls::MakeCertificate("scraper", "DNS:scraper.test", nullptr);
    dir.Write("cert.pem", server.certPem);
    dir.Write("key.pem", server.keyPem);
    dir.Write("ca.pem", ca.certPem);
    const std::string tls = "tls_server_config:\n  cert_file: cert.pem\n  key_file: key.pem\n";
    // Appended only to the verifying auth types. The last case leaves client_allowed_sans out,
    // which is why otherName gets through there (entry 2 is true).
    const std::string verify = "  client_ca_file: ca.pem\n  client_allowed_sans: [scraper.test]\n";
    struct Case {
        std::string members;
        std::vector<bool> through;  // whether each client gets through
    } cases[] = {
        {"", {true, true, true, true}},
        {"  client_auth_type: RequestClientCert\n", {true, true, true, true}},
        {"  client_auth_type: RequireAnyClientCert\n", {false, true, true, true}},
        {"  client_auth_type: VerifyClientCertIfGiven\n" + verify, {true, true, false, false}},
        {"  client_auth_type: RequireAndVerifyClientCert\n" + verify, {false, true, false, false}},
        {"  client_auth_type: RequireAndVerifyClientCert\n  client_ca_file: ca.pem\n", {false, true, true, false}},
    };
    // Index i here matches entry i of each case's `through` vector.
    const TestTls::Certificate* clients[] = {nullptr, &allowed, &otherName, &selfSigned};
    for (const Case& c : cases) {
        for (const char* version : {"TLS12", "TLS13"}) {
            // A new holder and server context for each case and version, because max_version is
            // written into the file. Every client trusts the server certificate, so a refusal can
            // only come from the server's checks.
            WebConfigHolder holder(dir.Write("web.yml", tls + c.members + "  max_version: " + version + "\n"),
                                   [](bool, const std::string&) {});
            const std::shared_ptr<SSL_CTX> ctx = ServerContext(holder);
            for (std::size_t i = 0; i < 4; ++i) {
                // Handshake is non-empty exactly when both sides finished and a byte crossed,
                // which is what "got through" means here.
                EXPECT_EQ(TestTls::Handshake(ctx.get(), TestTls::ClientContext(clients[i], &server).get()) != "",
                          c.through[i]) << c.members << version << " client " << i;
            }
        }
    }
}

// Each case pairs a server config with a client offer: the newest version the client allows and
// its pre-1.3 cipher list.
TEST(WebConfig, VersionsAndCipherSuitesBoundWhatAClientCanUse) {
    TempDir dir;
    const TestTls::Certificate server = TestTls::MakeCertificate("server", "IP:127.0.0.1", nullptr);
    dir.Write("cert.pem", server.certPem);
    dir.Write("key.pem", server.keyPem);
    const std::string tls = "tls_server_config:\n  cert_file: cert.pem\n  key_file: key.pem\n";
    struct Case {
        std::string members;
        int clientMax;            // the newest version the client offers
        const char* clientCiphers;  // TLS 1.2 and older
        bool connects;
    } cases[] = {
        {"", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256", true},
        {"", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA256", false},  // no AEAD: not by default
        {"", TLS1_1_VERSION, "ALL", false},                       // min_version defaults to TLS12
        {"  min_version: TLS13\n", TLS1_2_VERSION, "ALL", false},
        {"  max_version: TLS12\n", TLS1_3_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305", true},
        {"  cipher_suites: [TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256]\n", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA256", true},
        {"  cipher_suites: [TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384]\n", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256", false},
        {"  curve_preferences: [CurveP384]\n", TLS1_2_VERSION, "ALL", true},
    };
    for (const Case& c : cases) {
        WebConfigHolder holder(dir.Write("web.yml", tls + c.members), [](bool, const std::string&) {});
        const std::shared_ptr<SSL_CTX> ctx = ServerContext(holder);
        const std::shared_ptr<SSL_CTX> client = TestTls::ClientContext(nullptr, &server);
        // Lowering the client's floor to TLS 1.0 and its security level to 0 keeps the client's
        // own defaults from ruling out the old versions and ciphers under test, so only the server
        // can refuse.
        SSL_CTX_set_min_proto_version(client.get(), TLS1_VERSION);
        SSL_CTX_set_security_level(client.get(), 0);
        SSL_CTX_set_max_proto_version(client.get(), c.clientMax);
        // SSL_CTX_set_cipher_list sets only the suites for TLS 1.2 and older; TLS 1.3 suites stay
        // at OpenSSL's defaults. This is why a client offering up to 1.3 with a CHACHA20 list
        // still connects to a server capped at TLS12.
        ASSERT_EQ(SSL_CTX_set_cipher_list(client.get(), c.clientCiphers), 1);
        EXPECT_EQ(TestTls::Handshake(ctx.get(), client.get()) != "", c.connects) << c.members << c.clientCiphers;
    }
}

// One holder and one server context serve the whole test. Which certificate is served shows in
// each handshake's result, and `log` collects every line the holder reports.
TEST(WebConfigHolder, ARotatedCertificateReachesTheNextHandshakeAndABrokenFileKeepsTheLastGood) {
    TempDir dir;
    const TestTls::Certificate first = TestTls::MakeCertificate("first", "IP:127.0.0.1", nullptr);
    const TestTls::Certificate second = TestTls::MakeCertificate("second", "IP:127.0.0.1", nullptr);
    dir.Write("cert.pem", first.certPem);
    dir.Write("key.pem", first.keyPem);
    const std::string good = "tls_server_config:\n  cert_file: cert.pem\n  key_file: key.pem\n";
    const std::string path = dir.Write("web.yml", good);
    std::vector<std::string> log;
    WebConfigHolder holder(path, [&](bool, const std::string& line) { log.push_back(line); });
    const std::shared_ptr<SSL_CTX> ctx = ServerContext(holder);
    // This client trusts nothing and checks nothing, so it completes against either certificate,
    // and the returned PEM tells the two apart.
    const std::shared_ptr<SSL_CTX> client = TestTls::ClientContext(nullptr, nullptr);
    EXPECT_EQ(TestTls::Handshake(ctx.get(), client.get()), first.certPem);

    // cert.pem still holds the first certificate while key.pem now holds the second key. The next
    // handshake must still serve the first certificate, and exactly one complaint is logged.
    dir.Write("key.pem", second.keyPem);  // half rotated: the key no longer fits
    EXPECT_EQ(TestTls::Handshake(ctx.get(), client.get()), first.certPem);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("tls_server_config.key_file"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("keeping the last good web config"), std::string::npos) << log[0];
    // A further handshake over the same broken files must not add a second line.
    EXPECT_EQ(TestTls::Handshake(ctx.get(), client.get()), first.certPem);
    EXPECT_EQ(log.size(), 1u) << "an unchanged broken file is logged once";

    // With both files rotated the pair matches again: the next handshake serves the second
    // certificate, and the log gains one line.
    dir.Write("cert.pem", second.certPem);
    EXPECT_EQ(TestTls::Handshake(ctx.get(), client.get()), second.certPem);
    EXPECT_EQ(log.size(), 2u);

    // Three broken web.yml files: invalid YAML, an empty file, and a valid config that drops
    // tls_server_config. For each, Reload returns false, the last logged line is a single line,
    // and the second certificate stays in service.
    for (const std::string& broken : {std::string("tls_server_config: [\n"), std::string(""),
                                      std::string("basic_auth_users:\n  a: " + kHash + "\n")}) {
        dir.Write("web.yml", broken);
        EXPECT_FALSE(holder.Reload()) << broken;
        EXPECT_EQ(log.back().find('\n'), std::string::npos);
        EXPECT_EQ(TestTls::Handshake(ctx.get(), client.get()), second.certPem) << broken;
    }
    // Only the last case's line is checked here. The config with only basic_auth_users was
    // accepted at construction in the first test, yet it is refused on reload because it removes
    // TLS.
    EXPECT_NE(log.back().find("tls_server_config cannot be removed without a restart"), std::string::npos) << log.back();
    // Keeping tls_server_config while adding a user makes the reload succeed, and Current() then
    // holds that one user.
    dir.Write("web.yml", good + "basic_auth_users:\n  a: " + kHash + "\n");
    EXPECT_TRUE(holder.Reload());
    EXPECT_EQ(holder.Current()->config.users.size(), 1u);
}

}  // namespace
