// Basic authentication against bcrypt hashes that hostile clients cannot use to burn the CPU or to
// learn which user names exist.
//
// Check(users, header) answers kAllowed when no user is configured, or when the header is
// "Basic base64(user:password)" for a configured user and the password matches the user's hash.
//   - bcrypt runs for one check at a time; while kMaxWaiting checks already wait for it, a check
//     that would need it answers kBusy at once (the caller answers 503).
//   - the last kSuccesses successes and kFailures failures are remembered (by a SHA-256 of user,
//     password and hash, so a changed hash is checked afresh) and answered without bcrypt.
//   - an unknown user's password is hashed against a dummy hash of the users' highest cost, so
//     that both answers take as long and are remembered alike.
// Thread-safe. The hasher (crypt(3) by default) is replaceable to count its calls.
//
// BcryptHashProblem(hash) is empty for a well-formed bcrypt hash: $2a$, $2b$ or $2y$, a cost of
// 4 to 31 in two digits, '$', 22 characters of salt and 31 of hash in bcrypt's alphabet, each
// ending in a character its bit count allows; otherwise what is wrong, in a few words.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace Exporter {

std::string BcryptHashProblem(const std::string& hash);

class BasicAuth {
public:
    // The hash of `password` with the salt and cost of `hash`, as crypt(3) writes it.
    using Hasher = std::function<std::string(const std::string& password, const std::string& hash)>;
    enum class Verdict { kAllowed, kDenied, kBusy };
    static constexpr std::size_t kSuccesses = 64;
    static constexpr std::size_t kFailures = 1024;
    static constexpr unsigned kMaxWaiting = 2;

    explicit BasicAuth(Hasher hasher = CryptHash);

    Verdict Check(const std::map<std::string, std::string>& users, const std::string& authorization);
    // Check's verdict when it needs no bcrypt (no user configured, a header without a user and a
    // password, a remembered answer); nothing when it does. Never waits for bcrypt.
    std::optional<Verdict> Quick(const std::map<std::string, std::string>& users, const std::string& authorization);

    // Checks hashing or waiting to.
    unsigned Waiting() const noexcept { return waiting_.load(); }

    static std::string CryptHash(const std::string& password, const std::string& hash);

private:
    // The most recently used keys, at most `capacity`.
    class Recent {
    public:
        explicit Recent(std::size_t capacity) : capacity_(capacity) {}
        bool Contains(const std::string& key);
        void Add(const std::string& key);

    private:
        std::size_t capacity_;
        std::list<std::string> order_;  // most recent first
        std::unordered_map<std::string, std::list<std::string>::iterator> where_;
    };
    enum class Known { kNo, kSuccess, kFailure };
    Known Remembered(const std::string& key);
    // What a header asks bcrypt to check.
    struct Attempt {
        std::string password;
        std::string hash;  // the user's, or the dummy hash
        std::string key;   // of the cache
        bool knownUser = false;
    };
    std::optional<Verdict> Prepare(const std::map<std::string, std::string>& users, const std::string& authorization,
                                   Attempt& attempt);

    Hasher hasher_;
    std::mutex cacheMutex_;
    Recent successes_{kSuccesses};
    Recent failures_{kFailures};
    std::mutex bcryptMutex_;
    std::atomic<unsigned> waiting_{0};
};

}  // namespace Exporter
