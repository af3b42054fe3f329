// A full scrape reads each stat set record exactly once per distinct node and instance path,
// however the requests for it are repeated or split.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "StatsFixture.h"
#include "tarnstats/StatCatalogue.h"

namespace {

using StatsRegistry::KELStats;
using StatsRegistry::StatInstance;
using StatsRegistry::StatInstanceValue;
using Strings = std::vector<std::string>;

class ReadCount : public TestSupport::StatsFixture {
protected:
    void SetUp() override {
        StatsFixture::SetUp();
        Sim::ScaleShape shape;
        shape.vms = 3;
        shape.vcpusPerVm = 2;
        shape.disksPerVm = 2;
        shape.vnicsPerVm = 2;
        shape.luns = 4;
        shape.adapters = 2;
        shape.paths = 4;
        shape.pnics = 2;
        Install(Sim::ScaleHost(shape));
    }

    // The instances of a stat's full-scrape request: "*" at every level, the first VM's moid at
    // a VM moid level (which cannot be listed).
    Strings ScrapeInstances(long statId) const {
        Strings texts(KELStats::_sStatAttrIdMapType[static_cast<size_t>(statId)].size(), "*");
        for (unsigned level = 0; level < texts.size(); ++level) {
            if (KELStats::IsVmMoid(static_cast<unsigned>(KELStats::GetIdMapType(statId, level)))) {
                texts[level] = host.vms[0].moid;
            }
        }
        return texts;
    }
    void Ask(long statId) { requests.Append(new StatInstance(statId, ScrapeInstances(statId))); }
    void AskFullScrape() {
        for (long id = 0; id < static_cast<long>(statIdMax); ++id) Ask(id);
    }
    size_t Run() {
        tree->ResetCounters();
        values.clear();
        stats->GetStatValues(requests, values);
        return values.size();
    }

    // Per read node, the distinct instance paths the host holds there (as result texts).
    std::map<unsigned, std::set<Strings>> HostPaths() const {
        std::map<unsigned, std::set<Strings>> paths;
        for (long id = 0; id < static_cast<long>(statIdMax); ++id) {
            const Strings asked = ScrapeInstances(id);
            auto& atNode = paths[statIdMap[id]];
            for (auto& inst : Sim::StatInstances(host, id, asked.empty() ? "*" : asked[0])) atNode.insert(inst);
        }
        return paths;
    }
    size_t HostValues() const {
        size_t n = 0;
        for (long id = 0; id < static_cast<long>(statIdMax); ++id) {
            const Strings asked = ScrapeInstances(id);
            n += Sim::StatInstances(host, id, asked.empty() ? "*" : asked[0]).size();
        }
        return n;
    }
    void ExpectOneReadPerNodeAndPath() const {
        for (const auto& [node, paths] : HostPaths()) {
            EXPECT_EQ(tree->NodeCounters(node).gets, paths.size()) << "read node " << node;
        }
    }

    Plinth::RefVector<StatInstance> requests;
    Plinth::RefVector<StatInstanceValue> values;
};

TEST_F(ReadCount, FullScrapeReadsEachNodeAndPathOnce) {
    AskFullScrape();
    const size_t found = Run();
    EXPECT_TRUE(Warnings().empty()) << Warnings()[0];
    ExpectOneReadPerNodeAndPath();
    EXPECT_EQ(found, HostValues());  // every value once, so every read served all its stats

    // The scrape reached every kind of read: several read nodes, some with many paths.
    const auto paths = HostPaths();
    EXPECT_GE(paths.size(), 20u);
    EXPECT_TRUE(std::any_of(paths.begin(), paths.end(), [](const auto& p) { return p.second.size() >= 6; }));
}

TEST_F(ReadCount, RepeatedAndSplitRequestsAddNoRead) {
    // The scrape twice, then every stat again one by one in reverse id order: the repeats join the
    // groups of the first scrape, so the reads and the values stay those of one scrape.
    AskFullScrape();
    AskFullScrape();
    for (long id = static_cast<long>(statIdMax) - 1; id >= 0; --id) Ask(id);
    const size_t found = Run();
    ExpectOneReadPerNodeAndPath();
    EXPECT_EQ(found, HostValues());

    // One stat of a set alone still costs one read per path of its node, and the set's other
    // stats requested with it add none.
    requests.clear();
    Ask(41);
    Run();
    const unsigned node = statIdMap[41];
    const uint64_t alone = tree->NodeCounters(node).gets;
    EXPECT_EQ(alone, HostPaths()[node].size());
    for (long id : {42L, 43L, 44L}) {
        ASSERT_EQ(statIdMap[id], node) << "stats 41 to 44 share one stat set";
        Ask(id);
    }
    Run();
    EXPECT_EQ(tree->NodeCounters(node).gets, alone);
    EXPECT_EQ(values.size(), 4 * alone);
}

}  // namespace
