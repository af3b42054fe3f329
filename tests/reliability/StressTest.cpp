// Many threads at once, after the first stat list, call GetStatsList and GetStatValues on one
// shared stats object and on objects of their own (renewed as they go) over the workloads; every
// outcome must equal a single-threaded run's. Under ThreadSanitizer, the retrieval's race check.
// TARNSTATS_STRESS_MS sets the time the threads run (default 2000 ms), at least one pass each.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Workload.h"
#include "sim/Host.h"
#include "Plinth/Testing.h"

namespace {

using namespace Reliability;
using StatsRegistry::KELStats;
using StatsRegistry::KELStatsFactory;

constexpr int kThreads = 16;

std::chrono::milliseconds StressTime() {
    const char* text = std::getenv("TARNSTATS_STRESS_MS");
    const long ms = text != nullptr ? std::atol(text) : 0;
    return std::chrono::milliseconds(ms > 0 ? ms : 2000);
}

struct ThreadReport {
    unsigned valueCalls = 0;
    unsigned listCalls = 0;
    unsigned mismatches = 0;
    std::string firstMismatch;
};

TEST(Stress, ConcurrentCallsMatchASingleThreadedRun) {
    const FaultySampleHost sample;

    const Plinth::Ref<KELStats> shared = NewStats();
    Plinth::RefVector<StatsRegistry::StatDef> defs;
    shared->GetStatsList(defs);  // the first call: fills the code caches before any thread starts
    const std::string expectedList = ListText(defs);
    ASSERT_EQ(defs.size(), 70u);

    // The single-threaded reference, one outcome per workload.
    const auto workloads = Workloads(sample.host);
    std::vector<Outcome> expected;
    for (const auto& w : workloads) expected.push_back(CallValues(*shared, MakeRequests(w)));
    // The workloads do exercise what they are meant to: faults, messages, an exception.
    ASSERT_EQ(expected.size(), 5u);
    EXPECT_GT(expected[0].results.size(), 50u);
    EXPECT_FALSE(expected[1].messages.empty());
    EXPECT_GE(expected[2].messages.size(), 10u);
    EXPECT_EQ(expected[3].exception, "runtime_error: bind refused");
    EXPECT_EQ(expected[3].results.size(), 3u);
    EXPECT_EQ(expected[4].exception, "runtime_error: bind refused");

    const long objectsBefore = Plinth::Testing::LiveObjects();
    const auto deadline = std::chrono::steady_clock::now() + StressTime();
    std::vector<ThreadReport> reports(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ThreadReport& report = reports[t];
            // Each thread owns its request lists.
            std::vector<Plinth::RefVector<StatsRegistry::StatInstance>> requests;
            for (const auto& w : workloads) requests.push_back(MakeRequests(w));
            Plinth::Ref<KELStats> own = NewStats();
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();

            const unsigned kinds = static_cast<unsigned>(workloads.size()) + 1;  // the workloads, then a list
            for (unsigned i = 0; i < kinds || std::chrono::steady_clock::now() < deadline; ++i) {
                const unsigned kind = (static_cast<unsigned>(t) + i) % kinds;
                if (i % 7 == 6) KELStatsFactory::GetKELStats(own);  // a new object, the old one released
                KELStats& stats = i % 2 == 0 ? *shared : *own;
                if (kind + 1 == kinds) {
                    Plinth::RefVector<StatsRegistry::StatDef> list;
                    stats.GetStatsList(list);
                    ++report.listCalls;
                    if (ListText(list) != expectedList) {
                        if (report.mismatches++ == 0) report.firstMismatch = "stat list differs";
                    }
                    continue;
                }
                const Outcome got = CallValues(stats, requests[kind]);
                ++report.valueCalls;
                if (!(got == expected[kind])) {
                    if (report.mismatches++ == 0) {
                        report.firstMismatch = "workload " + std::to_string(kind) + ": " +
                                               Difference(expected[kind], got);
                    }
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(reports[t].mismatches, 0u) << "thread " << t << ", first: " << reports[t].firstMismatch;
        EXPECT_GE(reports[t].valueCalls, workloads.size()) << "thread " << t;
        EXPECT_GE(reports[t].listCalls, 1u) << "thread " << t;
    }
    // The threads' objects, lists and results are all released again.
    EXPECT_EQ(Plinth::Testing::LiveObjects(), objectsBefore);
}

}  // namespace
