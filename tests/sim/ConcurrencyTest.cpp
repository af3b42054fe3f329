// Concurrent readers of one installed tree: results, counters and limited faults stay exact.
#include <atomic>
#include <thread>

#include "Faults.h"
#include "TestTree.h"

namespace {

using namespace TarnCtlTest;
using TarnCtl::Util::Sysinfo;

using SimTreeConcurrency = TreeTest;

TEST_F(SimTreeConcurrency, ManyReadersSeeTheSameTree) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    // Thirty-seven firings in total across all threads; the checks below show that the limit is
    // shared and not counted per thread.
    constexpr long kFaultTimes = 37;
    tree_->AddFault(TestSupport::MakeFault(Sim::Op::Get, kArg2, Sim::Fault::Kind::ThrowKeel, "limited", kFaultTimes));

    std::atomic<long> faultsSeen{0};
    std::atomic<long> wrong{0};
    auto reader = [&] {
        std::vector<std::string> names;
        std::vector<uint8_t> buf(36);
        for (int round = 0; round < kRounds; ++round) {
            Sysinfo list(kArg2);
            list.AddInstancePath(5LL);
            list.List(names);
            // Every round must list the two instances in this order, naa.1 first, even while other
            // threads are reading.
            if (names != std::vector<std::string>{"naa.1", "naa.0"}) ++wrong;
            for (const std::string& n : names) {
                Sysinfo get(kArg2);
                get.AddInstancePath(5LL);
                get.AddInstancePath(n);
                try {
                    get.Get(buf.data(), 36);
                    // Byte 35 is the last byte copied, and its value tells the two records apart,
                    // so a read that lands on the wrong path counts as wrong.
                    if (buf[35] != (n == "naa.1" ? 0x11 : 0x22)) ++wrong;
                } catch (const Keel::Lib::KeelException& e) {
                    // A fault with any other text adds a million, so it cannot hide inside the
                    // expected total.
                    faultsSeen += e.GetMessage(0) == "limited" ? 1 : 1000000;
                }
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(reader);
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(faultsSeen.load(), kFaultTimes);
    const auto c = tree_->NodeCounters(kArg2);
    // Each round builds three accessors (one list, two gets), so 4 × 2000 × 3 = 24000 binds; the
    // gets include the 37 that threw.
    EXPECT_EQ(c.binds, static_cast<uint64_t>(kThreads * kRounds * 3));
    EXPECT_EQ(c.lists, static_cast<uint64_t>(kThreads * kRounds));
    EXPECT_EQ(c.gets, static_cast<uint64_t>(kThreads * kRounds * 2));
}

}  // namespace
