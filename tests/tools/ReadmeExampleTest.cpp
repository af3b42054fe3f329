// The library example of README.md, compiled as written (CMake copies it out of the README) and
// run on the sample host: it must find every virtual disk it says it finds.
#include <gtest/gtest.h>

#include <cstdio>

#include "sim/Host.h"
#include "sim/Tree.h"
#include "tarnstats/KELStats.h"

namespace {

Plinth::RefVector<StatsRegistry::StatInstanceValue> RunReadmeExample() {
#include "ReadmeExample.inc"
    return values;
}

TEST(Readme, LibraryExampleFindsEveryDiskOfTheWorldGroupItNames) {
    const Sim::Host host = Sim::SampleHost();
    const auto tree = Sim::BuildTree(host);
    Sim::Install(tree);
    const auto values = RunReadmeExample();
    Sim::Install(nullptr);

    std::vector<std::pair<std::vector<std::string>, int64_t>> got, expected;
    for (const auto& v : values) got.emplace_back(v->statInstance->attrInstances, v->value);
    for (const auto& instance : Sim::StatInstances(host, 7)) {
        if (instance[0] == "2001") expected.emplace_back(instance, Sim::ValueOf(host, 7, instance));
    }
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(got, expected);
}

}  // namespace
