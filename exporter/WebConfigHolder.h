// The web config a server runs with, kept current while it runs: what the server asks for TLS,
// authentication and extra headers.
//
// The constructor loads the file (an empty path: plain HTTP, no password asked, no header added).
// Reload() reads it again; Refresh() does so when the file or a file it names (certificate, key,
// client CAs) changed since the last attempt, which Authenticate and every TLS handshake call
// first, so a rotated certificate or password is used by the next connection or request. A file
// that does not load, or that would switch TLS on or off (the listener cannot change), leaves the
// last good config in place and is logged in one line, once per change; a reload that succeeds is
// logged in one line too. Thread-safe; Current() is a snapshot that stays valid while held.
// Status() tells whether the last attempt loaded (the first load counts) and when the last one did.
//
// THROWS WebConfigError (one line) from the constructor only.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "exporter/BasicAuth.h"
#include "exporter/TlsContext.h"
#include "exporter/WebConfig.h"

namespace Exporter {

struct LoadedWebConfig {
    WebConfig config;
    std::shared_ptr<const TlsContext> tls;  // null: plain HTTP
};

class WebConfigHolder {
public:
    // `failed`: the file did not load. `message` is one line without a newline.
    using Log = std::function<void(bool failed, const std::string& message)>;

    WebConfigHolder(std::string path, Log log, BasicAuth::Hasher hasher = BasicAuth::CryptHash);

    struct ReloadStatus {
        bool lastSucceeded = true;
        std::chrono::system_clock::time_point lastSuccess;
    };

    std::shared_ptr<const LoadedWebConfig> Current() const;
    ReloadStatus Status() const;
    bool Tls() const noexcept { return tls_; }
    const std::string& Path() const noexcept { return path_; }
    bool Reload();
    void Refresh();

    // Refreshes, then checks an Authorization header against the current users.
    BasicAuth::Verdict Authenticate(const std::string& authorization);
    // The same when it needs no bcrypt (BasicAuth::Quick); nothing when it does.
    std::optional<BasicAuth::Verdict> AuthenticateQuickly(const std::string& authorization);

    // Makes every handshake of a server's own context (its certificate and settings left empty)
    // refresh and use the current TLS context. REQUIRES Tls(); the holder outlives the context.
    void InstallTls(SSL_CTX& serverContext);

private:
    std::string Stamp(const LoadedWebConfig& config) const;
    bool LoadLocked();  // REQUIRES reloadMutex_ held

    const std::string path_;
    const Log log_;
    bool tls_ = false;
    BasicAuth auth_;
    mutable std::mutex currentMutex_;
    std::shared_ptr<const LoadedWebConfig> current_;
    ReloadStatus status_;  // under currentMutex_
    std::mutex reloadMutex_;
    std::string lastStamp_;  // of the files as the last attempt found them
};

}  // namespace Exporter
