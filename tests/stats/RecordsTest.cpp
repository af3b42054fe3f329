/*
 * Checks the stat record types: the StatAttribute copy constructor, a result value's ownership of
 * its instance, and the static code helpers of KELStats.
 */
#include <gtest/gtest.h>

#include "Results.h"
#include "tarnstats/KELStats.h"
#include "tarnstats/StatRecords.h"
#include "Plinth/Testing.h"

namespace {

using namespace StatsRegistry;
using TestSupport::Text;

// The attribute's own copy constructor, not the compiler's.
TEST(Records, AttributeCopyKeepsAllSixFields) {
    const std::vector<StatAttribute> levels = {
        {"vscsi handle", "unknown type", true, -1, SR_PARAMTYPE_INT, SR_IDMAPTYPE_VDISK_TO_VSCSI_HANDLE},
        {"vm", "vm", false, 0, SR_PARAMTYPE_STRING, SR_IDMAPTYPE_VM_MOID}};
    std::vector<StatAttribute> copies;
    for (const StatAttribute& a : levels) copies.push_back(StatAttribute(a));
    // Text prints the bool as 1 or 0 and the two enum fields as numbers, so all six fields of both
    // copies are compared.
    EXPECT_EQ(Text(copies), " [vscsi handle,unknown type,1,-1,0,4] [vm,vm,0,0,1,3]");
}

TEST(Records, ResultOwnsItsInstance) {
    const long before = Plinth::Testing::LiveObjects();
    {
        Plinth::RefVector<StatInstanceValue> values;
        auto* v = new StatInstanceValue;
        values.Append(v);
        v->statInstance.Assign(new StatInstance(7, {"100", "disk1"}));
        // A count of one shows that Assign adopts the new instance without adding a reference. The
        // two live objects are the value and its instance.
        EXPECT_EQ(v->statInstance->GetRefCount(), 1);
        EXPECT_EQ(Plinth::Testing::LiveObjects(), before + 2);
    }
    // Leaving the scope releases the vector's value, and with it the instance.
    EXPECT_EQ(Plinth::Testing::LiveObjects(), before);
}

TEST(StaticHelpers, CodeClassification) {
    struct Case {
        unsigned code;
        bool moidToWid, moid, vnic;
    } cases[] = {{0, false, false, false}, {1, true, false, false},  {2, true, false, false},
                 {3, false, true, false},  {4, false, false, false}, {5, false, false, true},
                 {6, false, false, false}, {4294967295u, false, false, false}};
    // Only 1 and 2 map moid to wid, 3 is a moid and 5 a vnic. GetAttrType gives "vm" only for the
    // first kind and "unknown type" for every other code, including the largest.
    for (const auto& c : cases) {
        EXPECT_EQ(KELStats::IsVmMoidToWid(c.code), c.moidToWid) << c.code;
        EXPECT_EQ(KELStats::IsVmMoid(c.code), c.moid) << c.code;
        EXPECT_EQ(KELStats::IsVnicToPort(c.code), c.vnic) << c.code;
        EXPECT_EQ(KELStats::GetAttrType(c.code), c.moidToWid ? "vm" : "unknown type") << c.code;
    }
}

}  // namespace
