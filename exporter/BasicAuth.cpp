/*
 * Checks HTTP basic credentials against bcrypt hashes and checks the form of hash texts. Prepare
 * parses the header and derives a cache key from user, password and hash. Quick stops there, while
 * Check goes on to bcrypt under bcryptMutex_, admitting at most one hashing check and kMaxWaiting
 * waiting ones. Check records each answer in one of two bounded most-recently-used sets guarded by
 * cacheMutex_. bcryptMutex_ is only ever taken before cacheMutex_, never after it.
 */
#include "exporter/BasicAuth.h"

#include <crypt.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace Exporter {

namespace {

constexpr const char* kAlphabet = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kHashLength = 60;  // "$2b$10$" + 22 of salt + 31 of hash
// Salt and hash end in characters whose unused low bits are zero: 2 and 4 bits are used.
constexpr const char* kSaltEnds = ".Oeu";
constexpr const char* kHashEnds = ".CGKOSWaeimquy26";

std::string Digest(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

bool DecodeBase64(const std::string& text, std::string& out) {
    // Base64 comes in groups of four characters, so an empty or ragged text is refused before
    // OpenSSL sees it.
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
    // Every byte is compared whatever the first difference is, so the time spent does not show how
    // much of the hash matched.
    for (std::size_t i = 0; i < a.size(); ++i) diff = static_cast<unsigned char>(diff | (a[i] ^ b[i]));
    return diff == 0;
}

// A hash no password is expected to meet, of the highest cost among the users.
std::string DummyHash(const std::map<std::string, std::string>& users) {
    std::string cost = "04";
    // Two-digit costs compare as strings in numeric order, for example "12" > "10" > "04"; "04" is
    // the lowest cost BcryptHashProblem accepts.
    for (const auto& user : users) cost = std::max(cost, user.second.substr(4, 2));
    // That makes 4 + 2 + 1 + 22 + 31 characters, the 60 of a real hash, with the cost of the most
    // expensive configured user.
    return "$2b$" + cost + "$tarnstatsdummysaltvalu" + std::string(30, 'A') + ".";
}

}  // namespace

std::string BcryptHashProblem(const std::string& hash) {
    if (hash.size() != kHashLength) {
        return std::to_string(hash.size()) + " characters, not " + std::to_string(kHashLength);
    }
    if (hash.compare(0, 2, "$2") != 0 || (hash[2] != 'a' && hash[2] != 'b' && hash[2] != 'y') || hash[3] != '$') {
        return "it starts with neither $2a$, $2b$ nor $2y$";
    }
    if (!std::isdigit(static_cast<unsigned char>(hash[4])) || !std::isdigit(static_cast<unsigned char>(hash[5])) ||
        hash[6] != '$') {
        return "no two-digit cost after the prefix";
    }
    // The checks run in order and the first failure is the answer; for "$2b$10$..." the cost read
    // here is 10.
    const int cost = std::stoi(hash.substr(4, 2));
    if (cost < 4 || cost > 31) return "cost " + std::to_string(cost) + " is outside 4 to 31";
    if (hash.find_first_not_of(kAlphabet, 7) != std::string::npos) return "a character outside bcrypt's alphabet";
    // Index 28 (7 + 22 - 1) is the salt's last character, and back() is the hash's last.
    if (std::string(kSaltEnds).find(hash[7 + 21]) == std::string::npos) return "the salt ends in a character bcrypt never writes";
    if (std::string(kHashEnds).find(hash.back()) == std::string::npos) return "the hash ends in a character bcrypt never writes";
    return "";
}

bool BasicAuth::Recent::Contains(const std::string& key) {
    const auto found = where_.find(key);
    if (found == where_.end()) return false;
    // splice moves the node without copying it, so a lookup also makes the key the most recent
    // while the iterators in where_ stay valid.
    order_.splice(order_.begin(), order_, found->second);
    return true;
}

void BasicAuth::Recent::Add(const std::string& key) {
    // Adding a known key only refreshes it. A new key beyond capacity evicts the least recent one,
    // so the sets hold at most 64 successes and 1024 failures.
    if (Contains(key)) return;
    order_.push_front(key);
    where_[key] = order_.begin();
    if (order_.size() > capacity_) {
        where_.erase(order_.back());
        order_.pop_back();
    }
}

BasicAuth::BasicAuth(Hasher hasher) : hasher_(std::move(hasher)) {}

std::string BasicAuth::CryptHash(const std::string& password, const std::string& hash) {
    // crypt_r keeps its working state in `data` rather than in static storage. A null result
    // becomes "", which never equals a 60-character hash, so the check fails.
    auto data = std::make_unique<crypt_data>();
    const char* hashed = crypt_r(password.c_str(), hash.c_str(), data.get());
    return hashed == nullptr ? std::string() : std::string(hashed);
}

BasicAuth::Known BasicAuth::Remembered(const std::string& key) {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    if (successes_.Contains(key)) return Known::kSuccess;
    if (failures_.Contains(key)) return Known::kFailure;
    return Known::kNo;
}

std::optional<BasicAuth::Verdict> BasicAuth::Prepare(const std::map<std::string, std::string>& users,
                                                     const std::string& authorization, Attempt& attempt) {
    // With no configured users, authentication is off and every request passes.
    if (users.empty()) return Verdict::kAllowed;
    const std::string scheme = "basic ";
    // Only the header's side is lowercased, which works because the scheme text is already lower
    // case, so "Basic " and "BASIC " both match. A header holding just the scheme is refused.
    if (authorization.size() <= scheme.size() ||
        !std::equal(scheme.begin(), scheme.end(), authorization.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
        return Verdict::kDenied;
    }
    std::string credentials;
    if (!DecodeBase64(authorization.substr(scheme.size()), credentials)) return Verdict::kDenied;
    // The split is at the first colon, so a password may contain colons but a user name may not.
    const std::size_t colon = credentials.find(':');
    if (colon == std::string::npos) return Verdict::kDenied;
    const auto user = users.find(credentials.substr(0, colon));
    attempt.knownUser = user != users.end();
    attempt.password = credentials.substr(colon + 1);
    attempt.hash = attempt.knownUser ? user->second : DummyHash(users);
    // The '\0' separators keep "ab"+"c" apart from "a"+"bc". Because the hash is part of the key,
    // a changed hash misses the cache and is checked afresh.
    attempt.key = Digest(credentials.substr(0, colon) + '\0' + attempt.password + '\0' + attempt.hash);
    switch (Remembered(attempt.key)) {
        case Known::kSuccess:
            return Verdict::kAllowed;
        case Known::kFailure:
            return Verdict::kDenied;
        default:
            return std::nullopt;
    }
}

std::optional<BasicAuth::Verdict> BasicAuth::Quick(const std::map<std::string, std::string>& users,
                                                   const std::string& authorization) {
    Attempt attempt;
    return Prepare(users, authorization, attempt);
}

BasicAuth::Verdict BasicAuth::Check(const std::map<std::string, std::string>& users, const std::string& authorization) {
    Attempt attempt;
    if (const std::optional<Verdict> quick = Prepare(users, authorization, attempt)) return *quick;
    // fetch_add returns the count before this check. With kMaxWaiting 2, counts 0, 1 and 2 get in,
    // and a fourth concurrent check is answered kBusy.
    if (waiting_.fetch_add(1) >= kMaxWaiting + 1) {  // one hashing, kMaxWaiting waiting
        waiting_.fetch_sub(1);
        return Verdict::kBusy;
    }
    Known known = Known::kNo;
    {
        std::lock_guard<std::mutex> lock(bcryptMutex_);
        known = Remembered(attempt.key);  // another check of the same header may have just finished
        if (known == Known::kNo) {
            // A match against the dummy hash still fails through knownUser, after the same hashing
            // work as for a real user.
            const bool match = EqualConstantTime(hasher_(attempt.password, attempt.hash), attempt.hash) && attempt.knownUser;
            known = match ? Known::kSuccess : Known::kFailure;
            std::lock_guard<std::mutex> cache(cacheMutex_);
            (match ? successes_ : failures_).Add(attempt.key);
        }
    }
    waiting_.fetch_sub(1);
    return known == Known::kSuccess ? Verdict::kAllowed : Verdict::kDenied;
}

}  // namespace Exporter
