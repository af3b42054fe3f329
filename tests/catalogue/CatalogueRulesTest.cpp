// The catalogue tables checked against the rules their readers rely on, over every row. (That
// each stat set and each stat without one reads a node of its own: SchemaTablesTest.)
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tarnstats/StatCatalogue.h"
#include "tarnstats/StatRecords.h"

namespace {

using namespace StatsRegistry;

// Sets list their members once each, in member entries stored set by set (unused slots -1), each
// member with a value slot of its own; every member points back and shares the set's node and
// attributes.
TEST(CatalogueSets, MembersAndTheirValueSlots) {
    std::map<uint32_t, int32_t> setOf;
    int32_t next = 0;
    for (uint32_t s = 0; s < statSetIdMax; ++s) {
        SCOPED_TRACE("set " + std::to_string(s));
        const StatSet& set = statSetTab[s];
        ASSERT_GE(set.numStats, 1u);
        ASSERT_LE(set.numStats, 7u);
        EXPECT_EQ(set.valuesSize, 8 * set.numStats);
        EXPECT_EQ(set.reserved, 0u);
        std::set<uint32_t> offsets;
        for (uint32_t k = 0; k < std::size(set.statInfoIds); ++k) {
            EXPECT_EQ(set.statInfoIds[k], k < set.numStats ? next++ : -1) << "slot " << k;
            if (k >= set.numStats) continue;
            const StatSetStatInfo& member = statSetStatInfoTab[set.statInfoIds[k]];
            ASSERT_LT(member.statId, statIdMax);
            EXPECT_TRUE(setOf.emplace(member.statId, static_cast<int32_t>(s)).second) << member.statId << " twice";
            EXPECT_EQ(member.offset % 8, 0u);
            EXPECT_LT(member.offset, set.valuesSize);
            offsets.insert(member.offset);
        }
        EXPECT_EQ(offsets.size(), set.numStats) << "two members share a value slot";
    }
    EXPECT_EQ(next, static_cast<int32_t>(statSetStatInfoIdMax));
    for (uint32_t i = 0; i < statIdMax; ++i) {
        SCOPED_TRACE("stat " + std::to_string(i));
        const StatMetadata& stat = statMetadataTab[i];
        EXPECT_EQ(stat.statSetId, setOf.count(i) ? setOf[i] : -1);
        if (stat.statSetId < 0) continue;
        ASSERT_LT(static_cast<uint32_t>(stat.statSetId), statSetIdMax);
        const StatSet& set = statSetTab[stat.statSetId];
        EXPECT_EQ(statIdMap[i], set.node);
        EXPECT_EQ(stat.numAttributes, set.numAttributes);
        EXPECT_EQ(stat.attributeIds[0], set.attributeIds[0]);
        EXPECT_EQ(stat.attributeIds[1], set.attributeIds[1]);
    }
}

// Each attribute record has exactly one owner, a stat set or a stat without a set, whose unused
// attribute slots are -1.
TEST(CatalogueAttributes, EachRecordHasExactlyOneOwner) {
    std::map<int32_t, std::vector<std::string>> owners;
    auto own = [&](const std::string& owner, uint32_t count, const int32_t (&ids)[2]) {
        ASSERT_LE(count, 2u) << owner;
        for (uint32_t j = 0; j < 2; ++j) {
            if (j < count) owners[ids[j]].push_back(owner);
            else EXPECT_EQ(ids[j], -1) << owner << " slot " << j;
        }
    };
    for (uint32_t s = 0; s < statSetIdMax; ++s) {
        own("set " + std::to_string(s), statSetTab[s].numAttributes, statSetTab[s].attributeIds);
    }
    for (uint32_t i = 0; i < statIdMax; ++i) {
        const StatMetadata& stat = statMetadataTab[i];
        if (stat.statSetId == -1) own("stat " + std::to_string(i), stat.numAttributes, stat.attributeIds);
    }
    for (const auto& [id, list] : owners) EXPECT_EQ(list.size(), 1u) << "attribute " << id;
    ASSERT_EQ(owners.size(), statAttributeIdMax);
    EXPECT_EQ(owners.begin()->first, 0);
    EXPECT_EQ(owners.rbegin()->first, static_cast<int32_t>(statAttributeIdMax) - 1);
}

TEST(CatalogueAttributes, CodesAndLevelOrder) {
    for (uint32_t a = 0; a < statAttributeIdMax; ++a) {
        SCOPED_TRACE("attribute " + std::to_string(a));
        const StatAttributeMetadata& attribute = statAttributesTab[a];
        EXPECT_GE(attribute.idMapType, SR_IDMAPTYPE_IDENTITY);
        EXPECT_LE(attribute.idMapType, SR_IDMAPTYPE_VNIC_TO_PORT_ID);
        // Code 3 names the synthetic VM level, which is never a catalogue attribute.
        EXPECT_NE(attribute.idMapType, SR_IDMAPTYPE_VM_MOID);
        EXPECT_TRUE(attribute.type == SR_PARAMTYPE_INT || attribute.type == SR_PARAMTYPE_STRING);
        EXPECT_EQ(attribute.allowWildCard, 1);
        ASSERT_NE(attribute.name, nullptr);
        EXPECT_GT(std::strlen(attribute.name), 0u);
    }
    // A virtual disk level is always the second one, after a level that names the VM.
    for (uint32_t i = 0; i < statIdMax; ++i) {
        const StatMetadata& stat = statMetadataTab[i];
        for (uint32_t j = 0; j < stat.numAttributes; ++j) {
            if (statAttributesTab[stat.attributeIds[j]].idMapType != SR_IDMAPTYPE_VDISK_TO_VSCSI_HANDLE) continue;
            ASSERT_EQ(j, 1u) << "stat " << i;
            const int32_t previous = statAttributesTab[stat.attributeIds[0]].idMapType;
            EXPECT_TRUE(previous == SR_IDMAPTYPE_VM_MOID_TO_WORLDID || previous == SR_IDMAPTYPE_VM_MOID_TO_WORLDGROUPID)
                << "stat " << i;
        }
    }
}

TEST(CatalogueStats, CodesConstantColumnsAndUniqueNames) {
    std::set<std::pair<std::string, int32_t>> keys;
    for (uint32_t i = 0; i < statIdMax; ++i) {
        SCOPED_TRACE("stat " + std::to_string(i));
        const StatMetadata& stat = statMetadataTab[i];
        EXPECT_EQ(stat.reserved, 0u);
        EXPECT_EQ(stat.transformType, SR_TRANSFORMTYPE_NONE);
        EXPECT_EQ(stat.statOptions, SR_STATOPTIONS_INVALID);
        ASSERT_TRUE(stat.localization && stat.name && stat.label && stat.description);
        EXPECT_STREQ(stat.localization, "en_US");
        EXPECT_GE(stat.objectType, SR_OBJECTTYPE_VIRTUALMACHINE);
        EXPECT_LE(stat.objectType, SR_OBJECTTYPE_HOST_LUN);
        EXPECT_NE(stat.objectType, SR_OBJECTTYPE_PHYSICALCPU);
        EXPECT_GE(stat.valueType, SR_VALUETYPE_ABSOLUTE);
        EXPECT_LE(stat.valueType, SR_VALUETYPE_RATE);
        EXPECT_GE(stat.unit, SR_UNIT_PERCENT);
        EXPECT_LE(stat.unit, SR_UNIT_JOULE);
        // Delta stats sum up over an interval; every other stat is averaged.
        EXPECT_EQ(stat.rollupType, stat.valueType == SR_VALUETYPE_DELTA ? SR_ROLLUP_SUMMATION : SR_ROLLUP_AVERAGE);
        // Stats without attribute levels are host-wide and read with their set.
        if (stat.numAttributes == 0) {
            EXPECT_EQ(stat.objectType, SR_OBJECTTYPE_HOST);
            EXPECT_NE(stat.statSetId, -1);
        }
        EXPECT_GT(std::strlen(stat.label), 0u);
        EXPECT_GT(std::strlen(stat.description), 0u);
        EXPECT_LE(std::strlen(stat.name), 30u) << stat.name;
        EXPECT_TRUE(keys.emplace(stat.name, stat.objectType).second) << stat.name << " twice with its object type";
    }
}

}  // namespace
