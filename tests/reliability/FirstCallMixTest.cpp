// The first calls of a process, from several threads at once, half GetStatValues and half
// GetStatsList: the code caches are filled once, every caller sees them complete and gets what a
// single-threaded run gets afterwards. Alone in its binary: the caches start empty.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Workload.h"
#include "sim/Host.h"

namespace {

using namespace Reliability;
using StatsRegistry::KELStats;

struct FirstCaller {
    bool valuesFirst = false;
    Outcome values;
    std::string list;
    const void* idMapStorage = nullptr;  // the caches' outer buffers as this caller saw them
    const void* dataStorage = nullptr;
};

TEST(FirstCall, ConcurrentFirstValuesAndListsFillTheCachesOnce) {
    ASSERT_TRUE(KELStats::_sStatAttrIdMapType.empty());
    ASSERT_TRUE(KELStats::_sStatAttrDataType.empty());
    const FaultySampleHost sample;
    const std::vector<Request> workload = Workloads(sample.host)[0];

    constexpr int kThreads = 8;
    std::vector<FirstCaller> callers(kThreads);
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            FirstCaller& me = callers[t];
            me.valuesFirst = t % 2 == 0;
            const Plinth::Ref<KELStats> stats = NewStats();
            const auto requests = MakeRequests(workload);
            Plinth::RefVector<StatsRegistry::StatDef> defs;
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            if (me.valuesFirst) {
                me.values = CallValues(*stats, requests);
            } else {
                stats->GetStatsList(defs);
            }
            me.idMapStorage = KELStats::_sStatAttrIdMapType.data();
            me.dataStorage = KELStats::_sStatAttrDataType.data();
            if (me.valuesFirst) {
                stats->GetStatsList(defs);
            } else {
                me.values = CallValues(*stats, requests);
            }
            me.list = ListText(defs);
        });
    }
    for (auto& thread : threads) thread.join();

    // The single-threaded reference, made once the caches exist.
    const Plinth::Ref<KELStats> stats = NewStats();
    const Outcome expected = CallValues(*stats, MakeRequests(workload));
    Plinth::RefVector<StatsRegistry::StatDef> defs;
    stats->GetStatsList(defs);
    const std::string expectedList = ListText(defs);
    ASSERT_FALSE(expected.results.empty());

    ASSERT_EQ(KELStats::_sStatAttrIdMapType.size(), 70u);
    ASSERT_EQ(KELStats::_sStatAttrDataType.size(), 70u);
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t) + (callers[t].valuesFirst ? ", values first" : ", list first"));
        EXPECT_EQ(Difference(expected, callers[t].values), "");
        EXPECT_EQ(callers[t].list, expectedList);
        // Filled once: every caller saw the storage that the caches still hold. A second fill
        // would have replaced it.
        EXPECT_EQ(callers[t].idMapStorage, static_cast<const void*>(KELStats::_sStatAttrIdMapType.data()));
        EXPECT_EQ(callers[t].dataStorage, static_cast<const void*>(KELStats::_sStatAttrDataType.data()));
    }
    EXPECT_EQ(KELStats::_sStatAttrIdMapType[7], (std::vector<long>{1, 4}));
    EXPECT_EQ(KELStats::_sStatAttrDataType[33], (std::vector<long>{1, 0}));
}

}  // namespace
