// The catalogue tables checked against the rules their readers rely on, over every row.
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

const uint32_t kStats = statIdMax;
const uint32_t kAttributes = statAttributeIdMax;
const uint32_t kSets = statSetIdMax;

const StatSetStatInfo& Member(const StatSet& set, uint32_t k) {
    return statSetStatInfoTab[set.statInfoIds[k]];
}

// Every stat with a set is listed by that set exactly once, and every listed member points back.
TEST(CatalogueSets, MembershipIsMutualAndSharesNodeAndAttributes) {
    std::map<uint32_t, int> listedIn;  // stat id -> set id
    for (uint32_t s = 0; s < kSets; ++s) {
        const StatSet& set = statSetTab[s];
        ASSERT_GE(set.numStats, 1u) << "set " << s;
        ASSERT_LE(set.numStats, 7u) << "set " << s;
        ASSERT_LE(set.numStats, std::size(set.statInfoIds)) << "set " << s;
        for (uint32_t k = 0; k < set.numStats; ++k) {
            const uint32_t statId = Member(set, k).statId;
            ASSERT_LT(statId, kStats) << "set " << s;
            EXPECT_TRUE(listedIn.emplace(statId, static_cast<int>(s)).second) << "stat " << statId << " listed twice";
            EXPECT_EQ(statMetadataTab[statId].statSetId, static_cast<int32_t>(s)) << "stat " << statId;
        }
    }
    for (uint32_t i = 0; i < kStats; ++i) {
        const StatMetadata& stat = statMetadataTab[i];
        if (stat.statSetId < 0) {
            EXPECT_EQ(stat.statSetId, -1) << "stat " << i;
            EXPECT_EQ(listedIn.count(i), 0u) << "stat " << i;
            continue;
        }
        ASSERT_LT(static_cast<uint32_t>(stat.statSetId), kSets) << "stat " << i;
        const StatSet& set = statSetTab[stat.statSetId];
        EXPECT_EQ(listedIn.count(i), 1u) << "stat " << i << " is not a member of its set";
        EXPECT_EQ(statIdMap[i], set.node) << "stat " << i;
        EXPECT_EQ(stat.numAttributes, set.numAttributes) << "stat " << i;
        EXPECT_EQ(stat.attributeIds[0], set.attributeIds[0]) << "stat " << i;
        EXPECT_EQ(stat.attributeIds[1], set.attributeIds[1]) << "stat " << i;
    }
}

// One node per stat set and one per stat without a set; no two of them alike.
TEST(CatalogueSets, EachSetAndEachSetlessStatHasANodeOfItsOwn) {
    std::map<uint32_t, std::string> owner;
    for (uint32_t s = 0; s < kSets; ++s) {
        EXPECT_TRUE(owner.emplace(statSetTab[s].node, "set " + std::to_string(s)).second)
            << "node " << statSetTab[s].node << " of set " << s << " also serves " << owner[statSetTab[s].node];
    }
    for (uint32_t i = 0; i < kStats; ++i) {
        if (statMetadataTab[i].statSetId != -1) continue;
        EXPECT_TRUE(owner.emplace(statIdMap[i], "stat " + std::to_string(i)).second)
            << "node " << statIdMap[i] << " of stat " << i << " also serves " << owner[statIdMap[i]];
    }
    std::set<uint32_t> nodes(std::begin(statIdMap), std::end(statIdMap));
    EXPECT_EQ(owner.size(), nodes.size());
}

TEST(CatalogueSets, ValueAreaAndMemberOffsets) {
    for (uint32_t s = 0; s < kSets; ++s) {
        const StatSet& set = statSetTab[s];
        EXPECT_EQ(set.valuesSize, 8 * set.numStats) << "set " << s;
        EXPECT_EQ(set.reserved, 0u) << "set " << s;

        // Each member has a slot of its own in the value area.
        std::set<uint32_t> offsets;
        for (uint32_t k = 0; k < set.numStats; ++k) {
            EXPECT_EQ(Member(set, k).offset % 8, 0u) << "set " << s << " member " << k;
            EXPECT_LT(Member(set, k).offset, set.valuesSize) << "set " << s << " member " << k;
            offsets.insert(Member(set, k).offset);
        }
        EXPECT_EQ(offsets.size(), set.numStats) << "set " << s << ": two members share a value slot";
    }
}

// Member entries are stored set by set, set 0 first, each used by one set; unused slots are -1.
TEST(CatalogueSets, MemberEntriesAreContiguousSetBySet) {
    int32_t next = 0;
    for (uint32_t s = 0; s < kSets; ++s) {
        const StatSet& set = statSetTab[s];
        for (uint32_t k = 0; k < std::size(set.statInfoIds); ++k) {
            if (k < set.numStats) {
                EXPECT_EQ(set.statInfoIds[k], next++) << "set " << s << " slot " << k;
            } else {
                EXPECT_EQ(set.statInfoIds[k], -1) << "set " << s << " slot " << k;
            }
        }
    }
    EXPECT_EQ(next, static_cast<int32_t>(statSetStatInfoIdMax));
}

// Attribute ids of stats and sets: the used slots are valid ids, the others -1.
TEST(CatalogueAttributes, AttributeSlotsAreInRangeOrUnused) {
    auto check = [](const char* what, uint32_t id, uint32_t numAttributes, const int32_t (&ids)[2]) {
        ASSERT_LE(numAttributes, 2u) << what << " " << id;
        for (uint32_t j = 0; j < 2; ++j) {
            if (j < numAttributes) {
                EXPECT_GE(ids[j], 0) << what << " " << id << " slot " << j;
                EXPECT_LT(ids[j], static_cast<int32_t>(statAttributeIdMax)) << what << " " << id << " slot " << j;
            } else {
                EXPECT_EQ(ids[j], -1) << what << " " << id << " slot " << j;
            }
        }
    };
    for (uint32_t i = 0; i < kStats; ++i) {
        check("stat", i, statMetadataTab[i].numAttributes, statMetadataTab[i].attributeIds);
    }
    for (uint32_t s = 0; s < kSets; ++s) check("set", s, statSetTab[s].numAttributes, statSetTab[s].attributeIds);
}

// Each attribute record belongs to exactly one owner: a stat set or a stat without a set.
TEST(CatalogueAttributes, EachRecordHasExactlyOneOwner) {
    std::map<int32_t, std::vector<std::string>> owners;
    for (uint32_t s = 0; s < kSets; ++s) {
        for (uint32_t j = 0; j < statSetTab[s].numAttributes; ++j) {
            owners[statSetTab[s].attributeIds[j]].push_back("set " + std::to_string(s));
        }
    }
    for (uint32_t i = 0; i < kStats; ++i) {
        const StatMetadata& stat = statMetadataTab[i];
        if (stat.statSetId != -1) continue;
        for (uint32_t j = 0; j < stat.numAttributes; ++j) {
            owners[stat.attributeIds[j]].push_back("stat " + std::to_string(i));
        }
    }
    for (int32_t a = 0; a < static_cast<int32_t>(kAttributes); ++a) {
        ASSERT_EQ(owners[a].size(), 1u) << "attribute " << a << " has " << owners[a].size() << " owners";
    }
    EXPECT_EQ(owners.size(), kAttributes);
}

TEST(CatalogueAttributes, CodesAndLevelOrder) {
    for (uint32_t a = 0; a < kAttributes; ++a) {
        const StatAttributeMetadata& attribute = statAttributesTab[a];
        EXPECT_GE(attribute.idMapType, SR_IDMAPTYPE_IDENTITY) << "attribute " << a;
        EXPECT_LE(attribute.idMapType, SR_IDMAPTYPE_VNIC_TO_PORT_ID) << "attribute " << a;
        // Code 3 names the synthetic VM level, which is never a catalogue attribute.
        EXPECT_NE(attribute.idMapType, SR_IDMAPTYPE_VM_MOID) << "attribute " << a;
        EXPECT_TRUE(attribute.type == SR_PARAMTYPE_INT || attribute.type == SR_PARAMTYPE_STRING) << "attribute " << a;
        EXPECT_EQ(attribute.allowWildCard, 1) << "attribute " << a;
        ASSERT_NE(attribute.name, nullptr);
        EXPECT_GT(std::strlen(attribute.name), 0u) << "attribute " << a;
    }
    // A virtual disk level is always the second one, after a level that names the VM.
    for (uint32_t i = 0; i < kStats; ++i) {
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

TEST(CatalogueStats, CodesAndConstantColumns) {
    for (uint32_t i = 0; i < kStats; ++i) {
        const StatMetadata& stat = statMetadataTab[i];
        EXPECT_EQ(stat.reserved, 0u) << "stat " << i;
        EXPECT_EQ(stat.transformType, SR_TRANSFORMTYPE_NONE) << "stat " << i;
        EXPECT_EQ(stat.statOptions, SR_STATOPTIONS_INVALID) << "stat " << i;
        ASSERT_NE(stat.localization, nullptr);
        EXPECT_STREQ(stat.localization, "en_US") << "stat " << i;

        EXPECT_GE(stat.objectType, SR_OBJECTTYPE_VIRTUALMACHINE) << "stat " << i;
        EXPECT_LE(stat.objectType, SR_OBJECTTYPE_HOST_LUN) << "stat " << i;
        EXPECT_NE(stat.objectType, SR_OBJECTTYPE_PHYSICALCPU) << "stat " << i;
        EXPECT_GE(stat.valueType, SR_VALUETYPE_ABSOLUTE) << "stat " << i;
        EXPECT_LE(stat.valueType, SR_VALUETYPE_RATE) << "stat " << i;
        EXPECT_GE(stat.unit, SR_UNIT_PERCENT) << "stat " << i;
        EXPECT_LE(stat.unit, SR_UNIT_JOULE) << "stat " << i;
        // Delta stats sum up over an interval; every other stat is averaged.
        EXPECT_EQ(stat.rollupType, stat.valueType == SR_VALUETYPE_DELTA ? SR_ROLLUP_SUMMATION : SR_ROLLUP_AVERAGE)
            << "stat " << i;
        // Stats without attribute levels are host-wide and read with their set.
        if (stat.numAttributes == 0) {
            EXPECT_EQ(stat.objectType, SR_OBJECTTYPE_HOST) << "stat " << i;
            EXPECT_NE(stat.statSetId, -1) << "stat " << i;
        }
        ASSERT_NE(stat.label, nullptr);
        ASSERT_NE(stat.description, nullptr);
        EXPECT_GT(std::strlen(stat.label), 0u) << "stat " << i;
        EXPECT_GT(std::strlen(stat.description), 0u) << "stat " << i;
    }
}

TEST(CatalogueStats, NamesAreShortAndUniqueWithTheirObjectType) {
    std::set<std::pair<std::string, int32_t>> keys;
    for (uint32_t i = 0; i < kStats; ++i) {
        const StatMetadata& stat = statMetadataTab[i];
        ASSERT_NE(stat.name, nullptr);
        EXPECT_LE(std::strlen(stat.name), 30u) << "stat " << i << " " << stat.name;
        EXPECT_TRUE(keys.emplace(stat.name, stat.objectType).second)
            << "stat " << i << ": " << stat.name << " with object type " << stat.objectType << " twice";
    }
}

}  // namespace
