// Allocation failures inside one GetStatValues call over a mixed request list: the n-th
// allocation fails, for every n from 1 until the call completes without reaching it, once
// failing only that allocation and once failing it and every one after it.
//
// What must hold each time: nothing but std::bad_alloc leaves the call; `values` still starts with
// what it held before and then holds a prefix of the full run's results (the results appended
// before the failure); when the stat set buffer's allocation is the one that fails, the call goes
// on, logs "failed to allocate SR GetStruct" at level 4 and misses exactly that read's results;
// no block and no object is left behind.
//
// The C allocator is failed only in builds without a sanitizer (see AllocHooks.h); under
// AddressSanitizer operator new is failed and LeakSanitizer checks every block as well.
#include <gtest/gtest.h>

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

bool SameRead(const Result& a, const Result& b) {
    return statIdMap[a.statId] == statIdMap[b.statId] && a.instances == b.instances;
}
bool SameRead(const LogEntry&, const LogEntry&) { return true; }

// Whether `got` is `full` without one run of consecutive entries (possibly none); with
// `oneRead`, the run must hold results of one read only (one node and instance path).
template <typename T>
bool MissesOneRead(const std::vector<T>& full, const std::vector<T>& got, bool oneRead) {
    if (got.size() > full.size()) return false;
    size_t i = 0;
    while (i < got.size() && got[i] == full[i]) ++i;
    const size_t missing = full.size() - got.size();
    for (size_t k = 1; oneRead && k < missing; ++k) {
        if (!SameRead(full[i], full[i + k])) return false;
    }
    for (size_t k = i; k < got.size(); ++k) {
        if (!(got[k] == full[k + missing])) return false;
    }
    return true;
}

template <typename T>
bool IsPrefix(const std::vector<T>& prefix, const std::vector<T>& of) {
    if (prefix.size() > of.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (!(prefix[i] == of[i])) return false;
    }
    return true;
}

struct Tally {
    unsigned threw = 0;          // std::bad_alloc left the call
    unsigned bufferFailures = 0;  // the stat set buffer failed: logged, call completed
    unsigned unnoticed = 0;       // a C allocation the call does without (exception objects)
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

    // What one attempt saw; plain values, so that the leak check after the call counts nothing
    // of the test's own.
    struct Seen {
        bool reached = false, threw = false, other = false, sentinelKept = false;
        Kind kind = Kind::None;
        size_t size = 0;
        size_t results = 0;
        unsigned bufferMessages = 0;
        bool resultsAsDesigned = false;   // by the outcome: all, a prefix, all but one read's
        bool messagesAsDesigned = false;  // the same for the other messages
        long blocksLeft = 0, objectsLeft = 0;
    };

    // Fails the n-th allocation; returns whether it was reached. Checks everything but the tally.
    bool Attempt(unsigned long n, Mode mode, Tally& tally) {
        SCOPED_TRACE("allocation " + std::to_string(n) + (mode == Mode::FailOnce ? ", only it" : ", and all after"));
        log.Clear();
        Seen seen;
        const long blocks = AllocHooks::LiveBlocks();
        const long objects = Plinth::Testing::LiveObjects();
        {
            Plinth::RefVector<StatInstanceValue> values;
            values.push_back(sentinel);
            AllocHooks::Arm(n, mode);
            try {
                impl->GetStatValues(requests, values);
            } catch (const std::bad_alloc&) {
                seen.threw = true;
            } catch (...) {
                seen.other = true;
            }
            AllocHooks::Disarm();
            seen.reached = AllocHooks::Reached();
            seen.kind = AllocHooks::FailedKind();
            seen.size = AllocHooks::FailedSize();
            seen.sentinelKept = !values.empty() && values[0].Get() == sentinel.Get();

            const std::vector<Result> got = Collect(values, 1);
            std::vector<LogEntry> others;
            for (const auto& m : log.Entries()) {
                if (m.text == kBufferMessage && m.level == 4) {
                    ++seen.bufferMessages;
                } else {
                    others.push_back(m);
                }
            }
            seen.results = got.size();
            if (!seen.reached) {
                seen.resultsAsDesigned = got == full;
                seen.messagesAsDesigned = others == fullMessages;
            } else if (seen.threw) {
                // Everything appended and written before the failure, nothing after it.
                seen.resultsAsDesigned = IsPrefix(got, full);
                seen.messagesAsDesigned = IsPrefix(others, fullMessages);
            } else if (seen.bufferMessages == 1) {
                // The read whose buffer failed gives nothing and writes nothing else.
                seen.resultsAsDesigned = MissesOneRead(full, got, true);
                seen.messagesAsDesigned = MissesOneRead(fullMessages, others, false);
            } else {
                seen.resultsAsDesigned = got == full;
                seen.messagesAsDesigned = others == fullMessages;
            }
        }
        log.Clear();
        seen.blocksLeft = AllocHooks::LiveBlocks() - blocks;
        seen.objectsLeft = Plinth::Testing::LiveObjects() - objects;

        EXPECT_FALSE(seen.other) << "only std::bad_alloc may leave the call";
        EXPECT_TRUE(seen.sentinelKept) << "what values held before the call is lost";
        EXPECT_EQ(seen.blocksLeft, 0) << "blocks left behind";
        EXPECT_EQ(seen.objectsLeft, 0) << "objects left behind";
        EXPECT_TRUE(seen.resultsAsDesigned) << seen.results << " results of " << full.size();
        EXPECT_TRUE(seen.messagesAsDesigned);
        EXPECT_LE(seen.bufferMessages, 1u);
        if (!seen.reached) {
            EXPECT_FALSE(seen.threw);
        } else if (seen.threw) {
            ++tally.threw;
        } else {
            // Only a failing C allocation can leave the call complete: a failed operator new is
            // never swallowed.
            EXPECT_EQ(seen.kind, Kind::CAllocator) << "a failed operator new was swallowed";
            if (seen.bufferMessages == 1) {
                ++tally.bufferFailures;
                EXPECT_TRUE(IsRecordSize(seen.size)) << seen.size;
            } else {
                ++tally.unnoticed;
            }
        }
        return seen.reached;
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
    RecordProperty("allocations", static_cast<int>(allocations));
    RecordProperty("buffer_failures", static_cast<int>(tally.bufferFailures));
    RecordProperty("unnoticed", static_cast<int>(tally.unnoticed));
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
