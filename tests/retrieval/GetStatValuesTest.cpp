// GetStatValues over the sample host: what each kind of request gives, the reads it costs, and
// what an exception leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "Results.h"
#include "StatsFixture.h"
#include "tarnstats/KernelRecords.h"
#include "tarnstats/StatCatalogue.h"
#include "Plinth/Testing.h"

namespace {

using namespace TestSupport;
using namespace StatsRegistry::KernelRecords;
using StatsRegistry::KELStats;
using StatsRegistry::StatInstanceValue;
using Sim::Fault;
using Sim::Op;

class GetStatValues : public StatsFixture {
protected:
    void SetUp() override {
        StatsFixture::SetUp();
        Install(Sim::SampleHost());
    }
    void Ask(long statId, Strings instances) { requests.push_back({statId, std::move(instances), false}); }
    std::vector<Result> Run() {
        tree->ResetCounters();
        return ValuesOf(*stats, requests);
    }
    // What the host holds for a stat, as results (level-0 VM moid text given for vNIC stats).
    std::vector<Result> Expected(long statId, const std::string& moid = "*") const {
        std::vector<Result> out;
        for (auto& inst : Sim::StatInstances(host, statId, moid)) {
            out.push_back({statId, inst, Sim::ValueOf(host, statId, inst)});
        }
        return out;
    }
    const Sim::Vm& Vm(size_t i) const { return host.vms[i]; }
    static std::string Text(uint64_t n) { return std::to_string(n); }

    std::vector<Request> requests;
    Plinth::RefVector<StatInstanceValue> values;
};

TEST_F(GetStatValues, VirtualDiskWildcardsNeedNoNameLookup) {
    Ask(7, {"*", "*"});
    EXPECT_EQ(Run(), Expected(7));  // depth first, in listing order
    EXPECT_EQ(tree->NodeCounters(kVscsiNode).lists, 0u);
    EXPECT_EQ(tree->NodeCounters(kVscsiNameNode).gets, Expected(7).size());  // one name read per result path
}

TEST_F(GetStatValues, NamedDiskInEveryWorld) {
    const Strings instances{Text(Vm(0).worldGroupId), Vm(0).disks[0].name};
    Ask(9, {"*", Vm(0).disks[0].name});
    EXPECT_EQ(Run(), (std::vector<Result>{{9, instances, Sim::ValueOf(host, 9, instances)}}));
    // Every other world lacks the disk: logged, and the walk goes on.
    const auto warnings = Warnings();
    ASSERT_EQ(warnings.size(), host.vms.size() - 1);
    EXPECT_EQ(warnings[0], "failed to get vscsi id for (" + Text(Vm(1).worldGroupId) + ":" + Vm(0).disks[0].name + ")");
}

TEST_F(GetStatValues, ConcreteAndWildcardRequestsAreSeparateGroups) {
    const std::string world = Text(Vm(1).worldId);
    Ask(41, {world});
    Ask(41, {"*"});
    Ask(42, {world});
    const auto results = Run();
    // The path of world 1 is read once for the concrete group (41 and 42) and once in the walk.
    EXPECT_EQ(tree->NodeCounters(statIdMap[41]).gets, 1u + host.vms.size());
    EXPECT_EQ(std::count_if(results.begin(), results.end(),
                            [&](const Result& r) { return r.statId == 41 && r.instances[0] == world; }),
              2);
}

TEST_F(GetStatValues, GroupsComeInKeyOrderAfterEarlierResults) {
    values.Append(new StatInstanceValue);
    stats->GetStatValues(MakeRequests({}), values);  // an empty list touches nothing
    EXPECT_EQ(values.size(), 1u);
    EXPECT_EQ(tree->TotalCounters().binds, 0u);
    EXPECT_TRUE(log.Entries().empty());
    stats->GetStatValues(MakeRequests({{69, {Text(Vm(0).worldId)}}, {0, {"*", "*"}}}), values);
    ASSERT_GE(values.size(), 3u);
    EXPECT_EQ(values[1]->statInstance->statId, 0);
    EXPECT_EQ(values.back()->statInstance->statId, 69);
}

// The full scrape, asked twice and then once more stat by stat in reverse order: every value of
// the host once, and one read per distinct node and instance path, however often it is asked.
TEST_F(GetStatValues, FullScrapeReadsEachNodeAndPathOnce) {
    std::vector<Result> expected;
    std::map<unsigned, std::set<Strings>> paths;
    for (int pass = 0; pass < 3; ++pass) {
        for (long k = 0; k < static_cast<long>(statIdMax); ++k) {
            const long id = pass < 2 ? k : static_cast<long>(statIdMax) - 1 - k;
            Strings all(KELStats::_sStatAttrIdMapType[static_cast<size_t>(id)].size(), "*");
            if (id == 33 || id == 34) all[0] = Vm(0).moid;  // a VM moid level cannot be listed
            Ask(id, all);
            if (pass > 0) continue;
            for (const Result& r : Expected(id, all.empty() ? "*" : all[0])) {
                expected.push_back(r);
                paths[statIdMap[id]].insert(r.instances);
            }
        }
    }
    auto results = Run();
    EXPECT_TRUE(Warnings().empty()) << Warnings()[0];
    std::sort(results.begin(), results.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(results, expected);
    for (const auto& [node, atNode] : paths) EXPECT_EQ(tree->NodeCounters(node).gets, atNode.size()) << node;
    EXPECT_TRUE(std::any_of(paths.begin(), paths.end(), [](const auto& p) { return p.second.size() >= 6; }));
}

TEST_F(GetStatValues, ExceptionsLeaveWithEarlierResultsKept) {
    for (auto kind : {Fault::Kind::ThrowKeel, Fault::Kind::ThrowOther}) {
        values.clear();
        tree->ClearFaults();
        tree->AddFault(MakeFault(Op::Bind, statIdMap[69], kind));  // the last group
        const long before = Plinth::Testing::LiveObjects();
        EXPECT_ANY_THROW(stats->GetStatValues(MakeRequests({{69, {"*"}}, {3, {}}}), values));
        ASSERT_EQ(values.size(), 1u);  // stat 3's group came first and keeps its result
        EXPECT_EQ(values[0]->statInstance->statId, 3);
        EXPECT_EQ(Plinth::Testing::LiveObjects(), before + 2);  // that result and its instance only
    }
    // Nor is a kernel exception caught while a path is built, or a foreign one from a read.
    tree->ClearFaults();
    tree->AddFault(MakeFault(Op::AddInstancePath, statIdMap[41]));
    tree->AddFault(MakeFault(Op::Get, statIdMap[3], Fault::Kind::ThrowOther));
    for (long id : {41L, 3L}) {
        values.clear();
        EXPECT_ANY_THROW(stats->GetStatValues(MakeRequests({{id, id == 3 ? Strings{} : Strings{Text(Vm(0).worldId)}}}), values));
        EXPECT_TRUE(values.empty());
    }
    EXPECT_TRUE(Warnings().empty());
}

}  // namespace
