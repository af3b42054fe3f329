// Basic authentication: which headers pass, and how often bcrypt runs for them (counted through
// the hasher, not timed): once per new user/password/hash, never for a remembered answer, against
// a dummy hash of the users' highest cost for an unknown user, never while the queue is full, and
// remembered answers given while bcrypt is held up.
#include <crypt.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

#include "exporter/BasicAuth.h"
#include "exporter/WebConfig.h"

namespace {

using namespace Exporter;

// Hashes with a salt made by crypt_gensalt_rn at cost 4, the lowest bcrypt cost, so the
// real-bcrypt test stays quick; crypt_r works on its own zeroed crypt_data, so no shared state is
// used.
std::string Bcrypt(const std::string& password) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    EXPECT_NE(crypt_gensalt_rn("$2b$", 4, nullptr, 0, salt, sizeof salt), nullptr);
    crypt_data data{};
    return crypt_r(password.c_str(), salt, &data);
}

std::string Header(const std::string& credentials) {
    // EVP_EncodeBlock writes 4 characters per 3-byte group, the last group padded, plus a
    // terminating NUL; size / 3 * 4 + 5 covers that, e.g. "prometheus:s3cret" is 17 bytes: 17 / 3
    // * 4 + 5 = 25, and 6 groups give 24 characters plus the NUL. Only the n characters returned
    // are kept, without the NUL.
    std::vector<unsigned char> out(credentials.size() / 3 * 4 + 5);
    const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(credentials.data()),
                                  static_cast<int>(credentials.size()));
    return "Basic " + std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

TEST(BasicAuth, OnlyTheRightPasswordOfAKnownUserPassesWithRealBcrypt) {
    BasicAuth auth;
    // With no users configured, every header passes, even none at all.
    EXPECT_EQ(auth.Check({}, ""), BasicAuth::Verdict::kAllowed) << "no user configured";
    const std::map<std::string, std::string> users = {{"prometheus", Bcrypt("s3cret")}};
    // An empty answer means the generated hash is accepted as a bcrypt hash.
    EXPECT_EQ(BcryptHashProblem(users.at("prometheus")), "");
    // The scheme name is matched without regard to case: substr(6) drops "Basic " so the same
    // credentials can be sent as "basic ".
    for (const std::string& header : {Header("prometheus:s3cret"), "basic " + Header("prometheus:s3cret").substr(6)}) {
        EXPECT_EQ(auth.Check(users, header), BasicAuth::Verdict::kAllowed) << header;
    }
    // Denied: no header, a scheme with no credentials, a wrong password, an unknown user, no colon
    // at all, a trailing colon that makes the password "s3cret:", another scheme, and text that is
    // not base64.
    for (const std::string& wrong : {std::string(""), std::string("Basic"), Header("prometheus:wrong"),
                                     Header("nobody:s3cret"), Header("prometheus"), Header("prometheus:s3cret:"),
                                     "Bearer " + Header("prometheus:s3cret").substr(6), std::string("Basic !!!!")}) {
        EXPECT_EQ(auth.Check(users, wrong), BasicAuth::Verdict::kDenied) << wrong;
    }
}

TEST(BasicAuth, BcryptRunsOncePerNewAnswerAndAnUnknownUserCostsTheSame) {
    std::vector<std::string> hashed;  // the hashes bcrypt ran against
    // Records every hash it is run against; for "s3cret" it gives back the stored hash itself,
    // which BasicAuth takes as a match, and for any other password a string that matches nothing.
    BasicAuth auth([&](const std::string& password, const std::string& hash) {
        hashed.push_back(hash);
        return password == "s3cret" ? hash : std::string("$2b$04$no");
    });
    // Both hashes share a salt part and differ in cost (4 and 12) and digest, so the test can see
    // which cost a dummy hash takes.
    const std::string cheap = "$2b$04$abcdefghijklmnopqrstuu" + std::string(30, 'A') + ".";
    const std::string dear = "$2b$12$abcdefghijklmnopqrstuu" + std::string(30, 'B') + ".";
    std::map<std::string, std::string> users = {{"prometheus", cheap}, {"admin", dear}};
    struct Case {
        std::string credentials;
        BasicAuth::Verdict verdict;
        // Counted over all the cases before it, not per case.
        std::size_t bcryptRuns;  // in all so far
    } cases[] = {
        {"prometheus:s3cret", BasicAuth::Verdict::kAllowed, 1},
        {"prometheus:s3cret", BasicAuth::Verdict::kAllowed, 1},
        {"prometheus:wrong", BasicAuth::Verdict::kDenied, 2},
        {"prometheus:wrong", BasicAuth::Verdict::kDenied, 2},
        {"nobody:s3cret", BasicAuth::Verdict::kDenied, 3},  // the dummy hash matches no password
        {"nobody:s3cret", BasicAuth::Verdict::kDenied, 3},
        {"nobody:other", BasicAuth::Verdict::kDenied, 4},
        {"prometheus", BasicAuth::Verdict::kDenied, 4},
    };
    // A repeated answer, right or wrong, is remembered and runs no bcrypt; "nobody" runs once
    // against a dummy hash and its repeat is remembered too; "prometheus" has no colon and is
    // denied before bcrypt runs.
    for (const Case& c : cases) {
        EXPECT_EQ(auth.Check(users, Header(c.credentials)), c.verdict) << c.credentials;
        EXPECT_EQ(hashed.size(), c.bcryptRuns) << c.credentials;
    }
    ASSERT_EQ(hashed.size(), 4u);
    // The third run was for the unknown user: its dummy hash has admin's cost 12, the highest
    // among the users, but is not admin's hash.
    EXPECT_EQ(hashed[2].substr(0, 7), "$2b$12$") << "an unknown user costs the highest cost: " << hashed[2];
    EXPECT_NE(hashed[2], dear);

    // A remembered success is not reused once the user's stored hash changes; bcrypt runs against
    // the new hash.
    users["prometheus"] = dear;  // a rotated hash is checked afresh
    EXPECT_EQ(auth.Check(users, Header("prometheus:s3cret")), BasicAuth::Verdict::kAllowed);
    EXPECT_EQ(hashed.size(), 5u);
    EXPECT_EQ(hashed.back(), dear);

    // The caches are bounded: the oldest failure is forgotten once kFailures newer ones came.
    for (std::size_t i = 0; i < BasicAuth::kFailures; ++i) auth.Check(users, Header("nobody:" + std::to_string(i)));
    // After kFailures newer distinct failures, "prometheus:wrong", remembered earlier, is expected
    // to run bcrypt once more.
    const std::size_t before = hashed.size();
    auth.Check(users, Header("prometheus:wrong"));
    EXPECT_EQ(hashed.size(), before + 1);
}

TEST(BasicAuth, ChecksBeyondTheQueueAreBusyAndRememberedOnesAnsweredWithoutBcrypt) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<unsigned> runs{0};
    // Returns at once for "s3cret" but blocks every other password until release is set, so the
    // first wrong guess holds bcrypt while the others queue.
    BasicAuth auth([&](const std::string& password, const std::string& hash) {
        ++runs;
        if (password == "s3cret") return hash;
        std::unique_lock<std::mutex> lock(mutex);
        released.wait(lock, [&] { return release; });
        return std::string("$2b$04$no");
    });
    const std::map<std::string, std::string> users = {{"prometheus", "$2b$04$abcdefghijklmnopqrstuu" + std::string(30, 'A') + "."}};
    EXPECT_EQ(auth.Check(users, Header("prometheus:s3cret")), BasicAuth::Verdict::kAllowed);
    // Quick answers only without bcrypt; nullopt means a full Check would have to run it.
    EXPECT_EQ(auth.Quick(users, Header("prometheus:guess0")), std::nullopt) << "a new password needs bcrypt";
    std::vector<std::thread> queued;
    // Polls for up to about ten seconds until n checks are inside, then requires exactly n.
    const auto waitFor = [&](unsigned n) {
        for (int i = 0; i < 10000 && auth.Waiting() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(auth.Waiting(), n);
    };
    // kMaxWaiting + 1 threads: the first one blocks inside bcrypt and the rest wait behind it;
    // Waiting is expected to count them all, waiting one by one so each thread is in before the
    // next starts.
    for (unsigned i = 0; i <= BasicAuth::kMaxWaiting; ++i) {
        queued.emplace_back([&, i] {
            EXPECT_EQ(auth.Check(users, Header("prometheus:guess" + std::to_string(i))), BasicAuth::Verdict::kDenied);
        });
        waitFor(i + 1);
    }
    // With the queue full, a new password and an unknown user are both turned away as busy,
    // without running bcrypt.
    EXPECT_EQ(auth.Check(users, Header("prometheus:one-more")), BasicAuth::Verdict::kBusy);
    EXPECT_EQ(auth.Check(users, Header("nobody:one-more")), BasicAuth::Verdict::kBusy);
    // Two runs: the earlier "s3cret" and the first guess, still blocked.
    EXPECT_EQ(runs.load(), 2u) << "one bcrypt at a time";
    // While bcrypt is held up and the queue is full, remembered and malformed headers are answered.
    EXPECT_EQ(auth.Quick(users, Header("prometheus:s3cret")), BasicAuth::Verdict::kAllowed);
    // Check too answers a remembered success without joining the full queue.
    EXPECT_EQ(auth.Check(users, Header("prometheus:s3cret")), BasicAuth::Verdict::kAllowed);
    EXPECT_EQ(auth.Quick(users, "Basic !!!!"), BasicAuth::Verdict::kDenied);
    EXPECT_EQ(auth.Quick({}, ""), BasicAuth::Verdict::kAllowed);
    EXPECT_EQ(runs.load(), 2u);
    {
        // Setting release under the mutex makes the blocked hasher's wait predicate see it once
        // notified.
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    released.notify_all();
    for (std::thread& t : queued) t.join();
    // Each queued guess ran bcrypt in turn after the release: kMaxWaiting + 1 guesses plus the
    // first "s3cret".
    EXPECT_EQ(runs.load(), BasicAuth::kMaxWaiting + 2);
    EXPECT_EQ(auth.Waiting(), 0u);
    // guess0 failed in the queue and is now remembered, so Quick answers it.
    EXPECT_EQ(auth.Quick(users, Header("prometheus:guess0")), BasicAuth::Verdict::kDenied) << "a remembered failure";
}

}  // namespace
