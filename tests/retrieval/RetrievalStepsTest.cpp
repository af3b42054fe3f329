// The steps of a retrieval called one by one, for what a whole GetStatValues call cannot reach:
// code caches that disagree with the tree.
#include <gtest/gtest.h>

#include <functional>

#include "Results.h"
#include "StatsFixture.h"
#include "Keel/KeelException.h"
#include "TarnCtl/Sysinfo.h"
#include "sim/RecordEncoders.h"
#include "tarnstats/KernelRecords.h"
#include "tarnstats/StatCatalogue.h"
#include "tarnstats/SysinfoSchema.h"

namespace {

using namespace TestSupport;
using StatsRegistry::KELStats;
using Sim::EncodeStatSet;
using Sim::IntKey;
using Sim::StrKey;

class RetrievalSteps : public StatsFixture {
protected:
    void SetUp() override {
        StatsFixture::SetUp();
        InstallTree(Sim::SchemaTree());
    }
    bool List(long statId, const Strings& instances, unsigned level) {
        return impl->RetrieveKelStatAttrInstance(statIdMap[statId], statId, instances, level, listed);
    }
    bool Read(long statId, const Strings& instances) {
        return impl->RetrieveStatValues({statId}, statId, statIdMap[statId], instances, values);
    }
    // The walk of stat 7 from its first level; returns false, as the walk reports nothing.
    bool Walk(Strings requested) {
        Strings working = requested;
        impl->GetStatValue({7}, 7, statIdMap[7], requested, working, 0, values);
        return false;
    }
    Strings listed;
    Plinth::RefVector<StatsRegistry::StatInstanceValue> values;
};

// One code of one stat's level changed in a cache: each step refuses, says why, and gives nothing.
TEST_F(RetrievalSteps, CodesTheStepsDoNotKnowAreRefused) {
    tree->AddInstance(1573, {}, IntKey(1001));
    tree->AddInstance(1579, {}, IntKey(2001));
    tree->AddInstance(1580, {IntKey(2001)}, IntKey(8193));
    tree->SetRecord(1580, {IntKey(2001), IntKey(8193)}, EncodeStatSet({{7, 700}}));
    struct Row {
        const char* what;
        std::vector<std::vector<long>>& cache;
        long statId;
        unsigned level;
        long code;
        std::function<bool()> step;
        std::string warning;
    } rows[] = {
        {"path of an unknown data type", KELStats::_sStatAttrDataType, 0, 0, 2,
         [&] {
             TarnCtl::Util::Sysinfo accessor(statIdMap[0]);
             return impl->PrepareKelPath(accessor, 0, {"1001", "lun"}, 2);
         },
         "unknown attribute data type: 2"},
        {"listing of an unknown data type", KELStats::_sStatAttrDataType, 5, 0, 7, [&] { return List(5, {"*"}, 0); },
         "unknown attribute list data type"},
        {"virtual disk level without a VM level before it", KELStats::_sStatAttrIdMapType, 7, 0, 0,
         [&] { return Read(7, {"2001", "8193"}); }, "no VM attr before vSCSI(7:1)"},
        {"walk to a virtual disk without a VM level before it", KELStats::_sStatAttrIdMapType, 7, 0, 0,
         [&] { return Walk({"2001", "web01-disk0"}); }, "no VM attr before vSCSI(7:1)"},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        log.Clear();
        long& code = row.cache[static_cast<size_t>(row.statId)][row.level];
        const long saved = code;
        code = row.code;
        const bool ok = row.step();
        code = saved;
        EXPECT_FALSE(ok);
        EXPECT_EQ(Warnings(), Strings{row.warning});
        EXPECT_TRUE(listed.empty() && values.empty());
    }
}

// The name lookup converts the world group and handle texts only when the path took them as
// texts: string-keyed disk levels.
TEST_F(RetrievalSteps, UnreadableWorldGroupOrHandleText) {
    auto nodes = Sim::SchemaNodes();
    nodes[1579].isIntegerInstance = false;
    nodes[1580].isIntegerInstance = false;
    InstallTree(std::make_shared<Sim::Tree>(nodes));
    auto& types = KELStats::_sStatAttrDataType[7];
    const std::vector<long> saved = types;
    types = {1, 1};
    for (const char* group : {"group", "2001"}) {
        tree->AddInstance(1579, {}, StrKey(group));
        tree->AddInstance(1580, {StrKey(group)}, StrKey("x9"));
        tree->SetRecord(1580, {StrKey(group), StrKey("x9")}, EncodeStatSet({{7, 1}}));
    }
    const bool badGroup = Read(7, {"group", "x9"});
    const bool badHandle = Read(7, {"2001", "x9"});
    types = saved;
    EXPECT_FALSE(badGroup);
    EXPECT_FALSE(badHandle);
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(Warnings(), (Strings{"failed to convert group to int", "failed to convert id x9 to int"}));
}

}  // namespace
