// The n-th allocation inside one GetStatValues call fails, for every n until the call completes
// without reaching it; once failing only that allocation, once it and every later one. Only
// std::bad_alloc may leave the call, with the results before the failure kept; a failed stat set
// buffer is logged and costs that read only; nothing is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <vector>

#include "AllocHooks.h"
#include "StatsFixture.h"
#include "Workload.h"
#include "tarnstats/KernelRecords.h"
#include "tarnstats/StatCatalogue.h"
#include "Plinth/Testing.h"

namespace {

using namespace Reliability;
using AllocHooks::Kind;
using AllocHooks::Mode;
using StatsRegistry::StatInstanceValue;

const char kBufferMessage[] = "failed to allocate SR GetStruct";

// A stat set record of 1 to 25 entries.
bool IsRecordSize(size_t size) {
    using namespace StatsRegistry::KernelRecords;
    return size >= StatSetRecordSize(1) && size <= StatSetRecordSize(25) && StatSetRecordSize(StatSetRoom(size)) == size;
}

template <typename T>
bool IsPrefix(const std::vector<T>& prefix, const std::vector<T>& of) {
    return prefix.size() <= of.size() && std::equal(prefix.begin(), prefix.end(), of.begin());
}

// Whether `got` is `full` without one run of consecutive entries (possibly none), all of one
// read (node and instance path) when `same` says so.
template <typename T, typename Same>
bool MissesOneRead(const std::vector<T>& full, const std::vector<T>& got, Same same) {
    if (got.size() > full.size()) return false;
    const size_t i = static_cast<size_t>(std::mismatch(got.begin(), got.end(), full.begin()).first - got.begin());
    const size_t missing = full.size() - got.size();
    for (size_t k = 1; k < missing; ++k) {
        if (!same(full[i], full[i + k])) return false;
    }
    return std::equal(got.begin() + static_cast<long>(i), got.end(), full.begin() + static_cast<long>(i + missing));
}

struct Tally {
    unsigned threw = 0;           // std::bad_alloc left the call
    unsigned bufferFailures = 0;  // the stat set buffer failed: logged, call completed
};

class AllocationFailure : public TestSupport::StatsFixture {
protected:
    void SetUp() override {
        StatsFixture::SetUp();
        Install(Sim::SampleHost());
        const auto& vms = host.vms;
        tree->AddFault(PathFault(Sim::Op::Get, 1619, {Sim::StrKey(host.pnics[1])}, "busy"));
        requests = MakeRequests({{3, {}},
                                 {0, {std::to_string(vms[0].worldId), "*"}},
                                 {7, {std::to_string(vms[2].worldGroupId), vms[2].disks[1].name}},
                                 {33, {vms[1].moid, "*"}},
                                 {70, {}},
                                 {5, {"abc"}},
                                 {26, {"*"}},
                                 {9, {"*", "*"}}});
        sentinel.Assign(new StatInstanceValue);
        sentinel->statInstance.Assign(new StatsRegistry::StatInstance(3, {}));
        sentinel->value = -7;

        // The full run: counts the allocations and warms up everything made once per process
        // (loggers, the capture's storage).
        for (int pass = 0; pass < 2; ++pass) {
            log.Clear();
            tree->ResetCounters();
            Plinth::RefVector<StatInstanceValue> values;
            AllocHooks::Arm(ULONG_MAX, Mode::FailOnce);
            impl->GetStatValues(requests, values);
            AllocHooks::Disarm();
            allocations = AllocHooks::Counted();
            full = Collect(values);
            fullMessages = log.Entries();
        }
        for (unsigned node = 0; node < tree->NodeCount(); ++node) {
            if (node != StatsRegistry::KernelRecords::kVscsiNameNode) reads += tree->NodeCounters(node).gets;
        }
        log.Clear();
    }

    // Fails the n-th allocation; returns whether it was reached. Only plain values outlive the
    // call's scope, so that the leak check after it counts nothing of the test's own.
    bool Attempt(unsigned long n, Mode mode, Tally& tally) {
        SCOPED_TRACE("allocation " + std::to_string(n) + (mode == Mode::FailOnce ? ", only it" : ", and all after"));
        log.Clear();
        bool threw = false, other = false, kept = false, resultsOk = false, messagesOk = false;
        unsigned bufferMessages = 0;
        const long blocks = AllocHooks::LiveBlocks();
        const long objects = Plinth::Testing::LiveObjects();
        {
            Plinth::RefVector<StatInstanceValue> values;
            values.push_back(sentinel);
            AllocHooks::Arm(n, mode);
            try {
                impl->GetStatValues(requests, values);
            } catch (const std::bad_alloc&) {
                threw = true;
            } catch (...) {
                other = true;
            }
            AllocHooks::Disarm();
            kept = !values.empty() && values[0].Get() == sentinel.Get();
            const std::vector<Result> got = Collect(values, 1);
            std::vector<LogEntry> others;
            for (const auto& m : log.Entries()) {
                if (m.text == kBufferMessage && m.level == 4) ++bufferMessages;
                else others.push_back(m);
            }
            if (AllocHooks::Reached() && threw) {  // all written before the failure, nothing after
                resultsOk = IsPrefix(got, full);
                messagesOk = IsPrefix(others, fullMessages);
            } else if (AllocHooks::Reached() && bufferMessages == 1) {  // the failed read gives nothing
                resultsOk = MissesOneRead(full, got, [](const Result& a, const Result& b) {
                    return statIdMap[a.statId] == statIdMap[b.statId] && a.instances == b.instances;
                });
                messagesOk = MissesOneRead(fullMessages, others, [](const LogEntry&, const LogEntry&) { return true; });
            } else {
                resultsOk = got == full;
                messagesOk = others == fullMessages;
            }
        }
        log.Clear();
        EXPECT_EQ(AllocHooks::LiveBlocks() - blocks, 0) << "blocks left behind";
        EXPECT_EQ(Plinth::Testing::LiveObjects() - objects, 0) << "objects left behind";
        EXPECT_FALSE(other) << "only std::bad_alloc may leave the call";
        EXPECT_TRUE(kept) << "what values held before the call is lost";
        EXPECT_TRUE(resultsOk);
        EXPECT_TRUE(messagesOk);
        EXPECT_LE(bufferMessages, 1u);
        if (!AllocHooks::Reached()) {
            EXPECT_FALSE(threw);
        } else if (threw) {
            ++tally.threw;
        } else {
            // Only a failing C allocation can leave the call complete: a failed operator new is
            // never swallowed.
            EXPECT_EQ(AllocHooks::FailedKind(), Kind::CAllocator) << "a failed operator new was swallowed";
            if (bufferMessages == 1) {
                ++tally.bufferFailures;
                EXPECT_TRUE(IsRecordSize(AllocHooks::FailedSize())) << AllocHooks::FailedSize();
            }
        }
        return AllocHooks::Reached();
    }

    // Runs n = 1, 2, ... until the call completes without reaching n; returns the last n.
    unsigned long Sweep(Mode mode, Tally& tally) {
        unsigned long n = 1;
        while (Attempt(n, mode, tally) && n <= allocations + 1) {
            if (HasFailure()) break;  // one broken step is enough to look at
            ++n;
        }
        return n;
    }

    Plinth::RefVector<StatsRegistry::StatInstance> requests;
    Plinth::Ref<StatInstanceValue> sentinel;
    unsigned long allocations = 0;
    uint64_t reads = 0;
    std::vector<Result> full;
    std::vector<LogEntry> fullMessages;
};

TEST_F(AllocationFailure, FailingOnlyTheNthAllocation) {
    ASSERT_GT(full.size(), 20u);
    ASSERT_GT(allocations, 100u);
    Tally tally;
    const unsigned long last = Sweep(Mode::FailOnce, tally);
    EXPECT_EQ(last, allocations + 1) << "the call's allocations are not the same on every run";
    EXPECT_GT(tally.threw, 0u);
    if (AllocHooks::CAllocatorHooked()) {
        // Every stat set read allocates its buffer once, so each one was failed once.
        EXPECT_EQ(tally.bufferFailures, reads);
    }
}

TEST_F(AllocationFailure, FailingEveryAllocationFromTheNthOn) {
    Tally tally;
    const unsigned long last = Sweep(Mode::FailFromThenOn, tally);
    EXPECT_EQ(last, allocations + 1);
    EXPECT_GT(tally.threw, 0u);
    // With every later allocation failing, even the message about a failed buffer cannot be
    // written, so the call always ends in std::bad_alloc once anything it needs is refused.
    EXPECT_EQ(tally.bufferFailures, 0u);
}

}  // namespace
