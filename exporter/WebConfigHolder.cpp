/*
 * Keeps the server's config as an immutable snapshot, a LoadedWebConfig together with its built
 * TLS context, and swaps in a new one when the files change. Changes are found by comparing a
 * stamp of stat data, for the config file and the TLS files it names, against lastStamp_. Refresh
 * runs before each authentication and, through the ClientHello callback that InstallTls registers,
 * before each handshake. reloadMutex_ serialises loads, while currentMutex_ guards only the
 * pointer and the status, so Current never waits for a load.
 */
#include "exporter/WebConfigHolder.h"

#include <sys/stat.h>

namespace Exporter {

namespace {

std::shared_ptr<const LoadedWebConfig> Load(const std::string& path) {
    auto loaded = std::make_shared<LoadedWebConfig>();
    loaded->config = LoadWebConfig(path);
    if (loaded->config.tls) loaded->tls = TlsContext::Build(*loaded->config.tls, path);
    return loaded;
}

// Device, inode, size and both change times to the nanosecond, so a file replaced by rename
// differs even with equal size and mtime; "-" means no file named, "missing" one that stat cannot
// reach.
std::string FileStamp(const std::string& file) {
    struct stat s {};
    if (file.empty()) return "-";
    if (stat(file.c_str(), &s) != 0) return "missing";
    return std::to_string(s.st_dev) + ':' + std::to_string(s.st_ino) + ':' + std::to_string(s.st_size) + ':' +
           std::to_string(s.st_mtim.tv_sec) + '.' + std::to_string(s.st_mtim.tv_nsec) + ':' +
           std::to_string(s.st_ctim.tv_sec) + '.' + std::to_string(s.st_ctim.tv_nsec);
}

// After a failed refresh the last good context still serves; only a null context or a refusal from
// Adopt aborts the handshake with an internal-error alert.
int OnClientHello(SSL* ssl, int* alert, void* holder) {
    auto* self = static_cast<WebConfigHolder*>(holder);
    self->Refresh();
    const std::shared_ptr<const LoadedWebConfig> current = self->Current();
    if (current->tls != nullptr && current->tls->Adopt(ssl)) return SSL_CLIENT_HELLO_SUCCESS;
    *alert = SSL_AD_INTERNAL_ERROR;
    return SSL_CLIENT_HELLO_ERROR;
}

}  // namespace

WebConfigHolder::WebConfigHolder(std::string path, Log log, BasicAuth::Hasher hasher)
    : path_(std::move(path)), log_(std::move(log)), auth_(std::move(hasher)) {
    // An empty path yields a default snapshot with no TLS and no users; a load failure throws out
    // of the constructor.
    current_ = path_.empty() ? std::make_shared<const LoadedWebConfig>() : Load(path_);
    // tls_ is fixed for the holder's life, and LoadLocked refuses any later config whose TLS
    // presence differs from it.
    tls_ = current_->tls != nullptr;
    lastStamp_ = Stamp(*current_);
    status_.lastSuccess = std::chrono::system_clock::now();
}

std::shared_ptr<const LoadedWebConfig> WebConfigHolder::Current() const {
    std::lock_guard<std::mutex> lock(currentMutex_);
    return current_;
}

WebConfigHolder::ReloadStatus WebConfigHolder::Status() const {
    std::lock_guard<std::mutex> lock(currentMutex_);
    return status_;
}

std::string WebConfigHolder::Stamp(const LoadedWebConfig& loaded) const {
    std::string stamp = FileStamp(path_);
    if (loaded.config.tls) {
        for (const std::string* file : {&loaded.config.tls->certFile, &loaded.config.tls->keyFile,
                                        &loaded.config.tls->clientCaFile}) {
            stamp += ' ' + FileStamp(*file);
        }
    }
    return stamp;
}

bool WebConfigHolder::Reload() {
    if (path_.empty()) return true;
    std::lock_guard<std::mutex> lock(reloadMutex_);
    return LoadLocked();
}

void WebConfigHolder::Refresh() {
    if (path_.empty()) return;
    // A reload under way leaves the newest config; until it is done the current one serves.
    std::unique_lock<std::mutex> lock(reloadMutex_, std::try_to_lock);
    // Without the lock nothing is compared, so a handshake never waits behind a load; with it, the
    // stamp is recomputed from the current snapshot's file names.
    if (lock.owns_lock() && Stamp(*Current()) != lastStamp_) LoadLocked();
}

bool WebConfigHolder::LoadLocked() {
    // Taken before reading; on failure lastStamp_ is reset to it, so the same broken files are
    // neither retried nor logged again until something changes.
    const std::string before = Stamp(*Current());
    try {
        std::shared_ptr<const LoadedWebConfig> loaded = Load(path_);
        if ((loaded->tls != nullptr) != tls_) {
            throw WebConfigError("web config " + path_ + ": tls_server_config cannot be " +
                                 (tls_ ? "removed" : "added") + " without a restart");
        }
        // The stamp covers the new config's file names, which may differ from the old ones.
        lastStamp_ = Stamp(*loaded);
        {
            std::lock_guard<std::mutex> current(currentMutex_);
            current_ = std::move(loaded);
            status_ = ReloadStatus{true, std::chrono::system_clock::now()};
        }
        log_(false, "web config " + path_ + " reloaded");
        return true;
    } catch (const WebConfigError& e) {
        lastStamp_ = before;
        {
            std::lock_guard<std::mutex> current(currentMutex_);
            // lastSuccess is left alone, so it keeps the time of the last load that worked.
            status_.lastSucceeded = false;
        }
        log_(true, std::string(e.what()) + "; keeping the last good web config");
        return false;
    }
}

BasicAuth::Verdict WebConfigHolder::Authenticate(const std::string& authorization) {
    Refresh();
    return auth_.Check(Current()->config.users, authorization);
}

std::optional<BasicAuth::Verdict> WebConfigHolder::AuthenticateQuickly(const std::string& authorization) {
    Refresh();
    return auth_.Quick(Current()->config.users, authorization);
}

void WebConfigHolder::InstallTls(SSL_CTX& serverContext) {
    SSL_CTX_set_client_hello_cb(&serverContext, OnClientHello, this);
}

}  // namespace Exporter
