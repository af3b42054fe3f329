// Test fixture: a stats object over an installed in-memory tree, with every message captured.
//
// SetUp fills the code caches, creates a KELStatsImpl and opens every log level. Install(host)
// or InstallTree(tree) makes the tree the one every accessor reads; TearDown uninstalls it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "LogCapture.h"
#include "sim/Tree.h"
#include "sim/Host.h"
#include "stats/KELStatsImpl.h"

namespace TestSupport {

class StatsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        StatsRegistry::KELStats::EnsureCodeCaches();
        StatsRegistry::KELStatsFactory::GetKELStats(stats);
        impl = dynamic_cast<StatsRegistry::KELStatsImpl*>(stats.Get());
        ASSERT_NE(impl, nullptr);
    }
    void TearDown() override { Sim::Install(nullptr); }

    void Install(const Sim::Host& h) {
        host = h;
        InstallTree(Sim::BuildTree(host));
    }
    void InstallTree(std::shared_ptr<Sim::Tree> t) {
        tree = std::move(t);
        Sim::Install(tree);
    }
    // Messages at level 8, in order.
    std::vector<std::string> Warnings() const { return log.Texts(8); }

    LogCapture log;
    Sim::Host host;
    std::shared_ptr<Sim::Tree> tree;
    Plinth::Ref<StatsRegistry::KELStats> stats;
    StatsRegistry::KELStatsImpl* impl = nullptr;
};

}  // namespace TestSupport
