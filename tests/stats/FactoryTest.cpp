#include <gtest/gtest.h>

#include "Plinth/Service.h"
#include "stats/KELStatsImpl.h"
#include "Plinth/Testing.h"

namespace {

using namespace StatsRegistry;

// Every call gives a new object holding one reference and releases the one the handle held;
// objects share their named logger.
TEST(Factory, EveryCallGivesANewObjectAndReleasesTheOldOne) {
    Plinth::Ref<KELStats> a, b;
    KELStatsFactory::GetKELStats(a);  // the process-wide service and loggers exist from here on
    const long before = Plinth::Testing::LiveObjects();
    KELStatsFactory::GetKELStats(b);
    ASSERT_TRUE(b);
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(b->GetRefCount(), 1);
    auto* impl = dynamic_cast<KELStatsImpl*>(b.Get());
    ASSERT_NE(impl, nullptr);
    ASSERT_NE(impl->GetLogger(), nullptr);
    EXPECT_EQ(impl->GetLogger()->GetName(), "KELStatsImpl");
    EXPECT_EQ(impl->GetLogger(), dynamic_cast<KELStatsImpl*>(a.Get())->GetLogger());
    EXPECT_EQ(Plinth::Testing::LiveObjects(), before + 1);

    Plinth::Ref<KELStats> keep = a;
    KELStatsFactory::GetKELStats(a);
    EXPECT_NE(a.Get(), keep.Get());
    EXPECT_EQ(keep->GetRefCount(), 1);
    KELStatsFactory::GetKELStats(b);  // b's old object was held by b alone
    EXPECT_EQ(Plinth::Testing::LiveObjects(), before + 2);
    keep.Reset();
    a.Reset();
    b.Reset();
    EXPECT_EQ(Plinth::Testing::LiveObjects(), before - 1);
}

}  // namespace
