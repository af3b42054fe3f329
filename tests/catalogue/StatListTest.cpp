// GetStatsList: one record per catalogue stat, its attribute levels derived from the catalogue's
// attribute records (with the VM level that a vNIC port level needs before it), the code caches,
// and the records' ownership.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Results.h"
#include "Plinth/Object.h"
#include "Plinth/Ref.h"
#include "tarnstats/KELStats.h"
#include "tarnstats/StatCatalogue.h"
#include "Plinth/Testing.h"

namespace {

using namespace StatsRegistry;

using TestSupport::Text;

class StatList : public ::testing::Test {
protected:
    void SetUp() override {
        KELStatsFactory::GetKELStats(stats_);
        stats_->GetStatsList(list_);
        ASSERT_EQ(list_.size(), statIdMax);
    }
    Plinth::Ref<KELStats> stats_;
    Plinth::RefVector<StatDef> list_;
};

TEST_F(StatList, RecordsFollowTheCatalogue) {
    for (uint32_t i = 0; i < statIdMax; ++i) {
        SCOPED_TRACE("stat " + std::to_string(i));
        const StatDef& def = *list_[i];
        const StatMetadata& stat = statMetadataTab[i];
        EXPECT_EQ(def.id, static_cast<long>(i));
        EXPECT_EQ(def.name, stat.name);
        EXPECT_EQ(def.label, stat.label);
        EXPECT_EQ(def.description, stat.description);
        EXPECT_EQ(def.valueType, stat.valueType);
        EXPECT_EQ(def.unit, stat.unit);
        EXPECT_EQ(def.rollupType, stat.rollupType);
        EXPECT_EQ(list_[i]->GetRefCount(), 1) << "held by more than its list entry";

        // The catalogue's levels in order; a vNIC port level comes after a VM level of its own.
        std::vector<StatAttribute> expected;
        unsigned vmLevelsAdded = 0;
        for (uint32_t j = 0; j < stat.numAttributes; ++j) {
            const StatAttributeMetadata& a = statAttributesTab[stat.attributeIds[j]];
            if (HasVmLevelBefore(a)) {
                ++vmLevelsAdded;
                expected.emplace_back("vm", "vm", true, SR_OBJECTTYPE_VIRTUALMACHINE, SR_PARAMTYPE_STRING,
                                      SR_IDMAPTYPE_VM_MOID);
            }
            const bool vm = a.idMapType == SR_IDMAPTYPE_VM_MOID_TO_WORLDID ||
                            a.idMapType == SR_IDMAPTYPE_VM_MOID_TO_WORLDGROUPID;
            expected.emplace_back(a.name, vm ? "vm" : "unknown type", a.allowWildCard != 0,
                                  vm ? SR_OBJECTTYPE_VIRTUALMACHINE : -1, a.type, a.idMapType);
        }
        // Exactly the vNIC stats, keyed by a port id, take a VM level that the catalogue lacks.
        EXPECT_EQ(vmLevelsAdded, stat.objectType == SR_OBJECTTYPE_VIRTUALNIC ? 1u : 0u);
        EXPECT_EQ(Text(def.attributes), Text(expected));
        EXPECT_EQ(def.attributes.capacity(), def.attributes.size()) << "not an exact-size copy";

        // The code caches hold the listed levels' codes.
        ASSERT_EQ(KELStats::_sStatAttrIdMapType[i].size(), def.attributes.size());
        ASSERT_EQ(KELStats::_sStatAttrDataType[i].size(), def.attributes.size());
        for (unsigned j = 0; j < def.attributes.size(); ++j) {
            EXPECT_EQ(KELStats::GetIdMapType(i, j), def.attributes[j].idMapType) << "level " << j;
            EXPECT_EQ(KELStats::GetDataType(i, j), def.attributes[j].dataType) << "level " << j;
            if (j > 0) {
                EXPECT_EQ(KELStats::IsPrevAttrVm(i, j), def.attributes[j - 1].objectType == 0) << "level " << j;
            }
        }
    }
    EXPECT_EQ(KELStats::_sStatAttrIdMapType.size(), statIdMax);
    EXPECT_EQ(KELStats::_sStatAttrDataType.size(), statIdMax);
}

// A later call appends the same records again, keeps what the list held and leaves the caches.
TEST_F(StatList, LaterCallsAppendAndLeaveTheCachesAlone) {
    Plinth::Ref<StatDef> sentinel(new StatDef);
    Plinth::RefVector<StatDef> list;
    list.push_back(sentinel);
    const auto idMapTypes = KELStats::_sStatAttrIdMapType;
    const void* idMapStorage = KELStats::_sStatAttrIdMapType.data();

    Plinth::Ref<KELStats> other;
    KELStatsFactory::GetKELStats(other);
    other->GetStatsList(list);

    ASSERT_EQ(list.size(), statIdMax + 1);
    EXPECT_EQ(list[0].Get(), sentinel.Get());
    EXPECT_EQ(sentinel->GetRefCount(), 2);
    for (uint32_t i = 0; i < statIdMax; ++i) {
        EXPECT_EQ(Text(*list[i + 1]), Text(*list_[i]));
        EXPECT_NE(list[i + 1].Get(), list_[i].Get());
    }
    EXPECT_EQ(KELStats::_sStatAttrIdMapType, idMapTypes);
    EXPECT_EQ(KELStats::_sStatAttrIdMapType.data(), idMapStorage) << "the caches were filled again";
}

// The records belong to the list alone: dropping the list destroys every one of them.
TEST_F(StatList, DroppingTheListDestroysTheRecords) {
    const long before = Plinth::Testing::LiveObjects();
    {
        Plinth::RefVector<StatDef> list;
        stats_->GetStatsList(list);
        EXPECT_EQ(Plinth::Testing::LiveObjects(), before + static_cast<long>(statIdMax));
    }
    EXPECT_EQ(Plinth::Testing::LiveObjects(), before);
}

}  // namespace
