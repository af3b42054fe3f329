// Runs in a process of its own: values are asked for before any stat list was built.
#include <gtest/gtest.h>

#include "Results.h"
#include "sim/Host.h"

namespace {

TEST(FirstCall, ValuesBeforeAnyStatListFillTheCachesFirst) {
    ASSERT_TRUE(StatsRegistry::KELStats::_sStatAttrIdMapType.empty());
    Sim::Host host = Sim::SampleHost();
    Sim::Install(Sim::BuildTree(host));
    const auto results = TestSupport::ValuesOf(*TestSupport::NewStats(), {{49, {"*", "*"}}});
    EXPECT_EQ(StatsRegistry::KELStats::_sStatAttrIdMapType.size(), 70u);
    EXPECT_EQ(StatsRegistry::KELStats::_sStatAttrDataType.size(), 70u);
    EXPECT_EQ(results.size(), Sim::StatInstances(host, 49).size());
    Sim::Install(nullptr);
}

}  // namespace
