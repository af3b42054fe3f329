// Building a tree from a node table, what a test may put into it, installing it, and the
// exception type its accessor throws.
#include <functional>
#include <stdexcept>

#include "TestTree.h"

namespace {

using namespace TarnCtlTest;
using Sim::NodeInfo;
using Sim::Tree;
using TarnCtl::Util::Sysinfo;

TEST(SimTreeBuild, RejectsBrokenTables) {
    const std::pair<std::vector<NodeInfo>, std::vector<const char*>> cases[] = {
        {{}, {"no nodes"}},
        {{Info("root", 1, false), Info("a", 0, false)}, {"node 0", "root"}},
        {{Info("root", 0, false), Info("a", 2, true)}, {"node 1", "parent 2", "out of range"}},
        {{Info("root", 0, false), Info("a", -1, true)}, {"node 1", "parent -1"}},
        {{Info("root", 0, false), Info("leaf", 0, true), Info("b", 1, true)}, {"node 2", "parent 1", "leaf"}},
        {{Info("root", 0, false), Info("a", 2, false), Info("b", 1, false)}, {"cycle"}},
    };
    for (const auto& [nodes, parts] : cases) ExpectHas(Thrown<std::invalid_argument>([&] { Tree t(nodes); }), parts);
}

// List takes one key per instance ancestor, Get one more on an instance node; a parent may have a
// higher id than its child.
TEST(SimTreeBuild, KeyCountsFollowTheInstanceAncestors) {
    std::vector<NodeInfo> nodes = TestNodes();
    nodes.push_back(Info("late", kNodeCount + 1, true, false, false, 4));
    nodes.push_back(Info("inst", kGroups, false, true, true));
    const Tree t(nodes);
    ASSERT_EQ(t.NodeCount(), nodes.size());
    for (unsigned i = 0; i < nodes.size(); ++i) {
        unsigned ancestors = 0;
        for (unsigned p = i; p != 0;) {
            p = static_cast<unsigned>(nodes[p].parent);
            ancestors += nodes[p].isInstance ? 1 : 0;
        }
        EXPECT_EQ(t.ListKeyCount(i), ancestors) << "node " << i;
        EXPECT_EQ(t.GetKeyCount(i), ancestors + (nodes[i].isInstance ? 1 : 0)) << "node " << i;
        EXPECT_EQ(t.Node(i).name, nodes[i].name);
    }
    EXPECT_EQ(t.GetKeyCount(kNodeCount), 2u);
    EXPECT_EQ(t.GetKeyCount(kDeep), Sim::kMaxPathKeys);
    EXPECT_THROW(t.Node(t.NodeCount()), std::out_of_range);
    EXPECT_THROW(t.ListKeyCount(t.NodeCount()), std::out_of_range);
    EXPECT_THROW(t.NodeCounters(t.NodeCount()), std::out_of_range);
}

// The path checks are the reads' (SysinfoAccess): one row per check a set-up call makes.
TEST(SimTreeSetup, BadInstancesAndRecordsAreRefused) {
    Tree t(TestNodes());
    t.AddInstance(kGroups, {}, IntKey(100));
    t.AddInstance(kDevices, {IntKey(100)}, IntKey(7));
    t.AddInstance(kArg1, {}, IntKey(5));
    const std::pair<std::function<void()>, std::vector<const char*>> cases[] = {
        {[&] { t.AddInstance(kNodeCount, {}, IntKey(1)); }, {"node 20", "out of range"}},
        {[&] { t.AddInstance(kStats, {}, IntKey(1)); }, {"AddInstance", "node 4 \"stats\"", "not an instance node"}},
        {[&] { t.AddInstance(kDevices, {}, IntKey(1)); }, {"path []", "takes 1 instance key, 0 given"}},
        {[&] { t.AddInstance(kDevices, {IntKey(101)}, IntKey(1)); },
         {"key 0 (101) names no instance of node 1 \"groups\""}},
        {[&] { t.AddInstance(kGroups, {}, StrKey("a")); }, {"new key \"a\"", "takes integer keys"}},
        {[&] { t.SetRecord(kDevices, {IntKey(100)}, {}); }, {"SetRecord", "node 2 \"devices\"", "not a leaf"}},
        {[&] { t.SetRecord(kName, {IntKey(100)}, {}); }, {"takes 2 instance keys, 1 given"}},
        {[&] { t.SetRecord(kName, {IntKey(100), IntKey(8)}, {}); },
         {"path [100, 8]", "key 1 (8) names no instance of node 2 \"devices\" below [100]"}},
        {[&] { t.SetRecord(kArg2, {IntKey(5), StrKey("naa.9")}, {}); },
         {"key 1 (\"naa.9\") names no instance of node 6 \"arg2\""}},
        {[&] { t.RemoveRecord(kName, {IntKey(100), StrKey("7")}); }, {"RemoveRecord", "key 1", "string"}},
        {[&] { t.SetRecord(kNodeCount + 5, {}, {}); }, {"node 25", "out of range"}},
    };
    for (const auto& [call, parts] : cases) ExpectHas(Thrown<std::invalid_argument>(call), parts);
}

using SimTreeRecords = TreeTest;

// A record set again replaces the old one (EvolvingHost.AdvanceRewritesTheStatRecordsOfTheTree);
// an instance added again stays one (every listing of a built tree: BuildTree adds the shared
// levels once per instance below them).
TEST_F(SimTreeRecords, RemoveDeletesOnceAndAgainIsNoError) {
    uint8_t buf[20] = {};
    tree_->RemoveRecord(kHostSet, {});
    ExpectHas(Thrown([&] { Sysinfo(kHostSet).Get(buf, sizeof buf); }), {"no record stored"});
    EXPECT_NO_THROW(tree_->RemoveRecord(kHostSet, {}));
}

// An accessor binds to the tree installed at its construction and keeps reading it.
TEST(SimTreeInstall, BindNeedsAnInstalledTreeAndKeepsIt) {
    Sim::Install(nullptr);
    ExpectHas(Thrown([] { Sysinfo s(3); }), {"Bind", "node 3", "no sysinfo tree installed"});
    auto first = std::make_shared<Tree>(TestNodes());
    auto second = std::make_shared<Tree>(TestNodes());
    first->SetRecord(kHostSet, {}, Bytes(20, 1));
    second->SetRecord(kHostSet, {}, Bytes(20, 2));
    Sim::Install(first);
    EXPECT_EQ(Sim::Installed(), first);
    ExpectHas(Thrown([] { Sysinfo s(0xffffffffu); }), {"node 4294967295", "out of range", "20 nodes"});
    Sysinfo bound(kHostSet);
    Sim::Install(second);
    uint8_t buf[20] = {};
    bound.Get(buf, sizeof buf);
    EXPECT_EQ(buf[0], 1);
    Sysinfo(kHostSet).Get(buf, sizeof buf);
    EXPECT_EQ(buf[0], 2);
    Sim::Install(nullptr);
}

// The library reads GetMessage(0) of a caught KeelException&: it must reach a derived override.
TEST(KeelException, KeepsItsTextAndDispatchesGetMessage) {
    struct Detailed : Keel::Lib::KeelException {
        using KeelException::KeelException;
        std::string GetMessage(int verbosity) const override { return "detailed " + std::to_string(verbosity); }
    };
    const Keel::Lib::KeelException plain("node 2: missing");
    const Keel::Lib::KeelException copy = plain;
    EXPECT_EQ(copy.GetMessage(0), "node 2: missing");
    EXPECT_STREQ(copy.what(), "node 2: missing");
    ExpectHas(plain.GetMessage(1), {"node 2: missing"});
    EXPECT_EQ(Thrown([] { throw Detailed("plain"); }), "detailed 0");
}

}  // namespace
