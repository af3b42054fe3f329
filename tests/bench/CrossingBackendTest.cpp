// Kernel crossing: every operation reads through the crossing file, which must stay in step with
// the tree (also when set-up changes it while crossing is on), and Reset empties the tree.
#include "TestTree.h"

namespace {

using namespace TarnCtlTest;
using TarnCtl::Util::Sysinfo;

void AddPath(Sysinfo& a, std::initializer_list<Sim::Key> path) {
    for (const auto& k : path) {
        if (k.isInteger) {
            a.AddInstancePath(static_cast<unsigned long long>(k.number));
        } else {
            a.AddInstancePath(k.text);
        }
    }
}

// What every listing and read of the populated tree gives, as text.
std::string Everything() {
    std::string out;
    auto names = [&out](unsigned node, std::initializer_list<Sim::Key> path) {
        Sysinfo a(node);
        AddPath(a, path);
        std::vector<std::string> listed;
        a.List(listed);
        for (const auto& s : listed) out += s + ",";
        out += ";";
    };
    auto numbers = [&out](unsigned node, std::initializer_list<Sim::Key> path) {
        Sysinfo a(node);
        AddPath(a, path);
        std::vector<unsigned long long> listed;
        a.List(listed);
        for (auto n : listed) out += std::to_string(n) + ",";
        out += ";";
    };
    auto get = [&out](unsigned node, std::initializer_list<Sim::Key> path, unsigned size) {
        Sysinfo a(node);
        AddPath(a, path);
        std::vector<uint8_t> b(size, 0xAA);
        a.Get(b.data(), size);
        out.append(b.begin(), b.end());
        out += ";";
    };
    numbers(kGroups, {});
    numbers(kDevices, {IntKey(100)});
    numbers(kDevices, {IntKey(200)});  // nothing below: an empty listing
    names(kArg2, {IntKey(5)});
    names(kByName, {});
    get(kName, {IntKey(100), IntKey(7)}, 16);
    get(kName, {IntKey(100), IntKey(3)}, 16);  // a short record
    get(kArg2, {IntKey(5), StrKey("naa.0")}, 36);  // a long one, cut
    get(kArg2, {IntKey(5), StrKey("naa.1")}, 36);  // copied up to the fault's prefix
    get(kHostSet, {}, 20);
    return out;
}

using SimTreeCrossing = TreeTest;

TEST_F(SimTreeCrossing, GivesWhatTheTreeHoldsWithOneSystemCallPerOperation) {
    Sim::Fault prefix;
    prefix.node = kArg2;
    prefix.kind = Sim::Fault::Kind::CopyPrefix;
    prefix.bytes = 5;
    prefix.anyPath = false;
    prefix.path = {IntKey(5), StrKey("naa.1")};
    tree_->AddFault(prefix);

    for (int change = 0; change < 2; ++change) {
        tree_->SetKernelCrossing(false);
        const std::string plain = Everything();
        tree_->SetKernelCrossing(true);
        tree_->ResetCounters();
        const uint64_t before = tree_->KernelCrossings();
        EXPECT_EQ(Everything(), plain) << "change " << change;
        const Sim::Counters c = tree_->TotalCounters();
        EXPECT_EQ(tree_->KernelCrossings() - before, c.binds + c.lists + c.gets);
        // Set-up while crossing is on: a new instance and a rewritten record.
        tree_->AddInstance(kGroups, {}, IntKey(300));
        tree_->AddInstance(kArg2, {IntKey(5)}, StrKey("naa.2"));
        tree_->SetRecord(kHostSet, {}, Bytes(20, static_cast<uint8_t>(0x40 + change)));
    }

    tree_->Reset();
    EXPECT_FALSE(tree_->KernelCrossing());
    EXPECT_EQ(tree_->KernelCrossings(), 0u);
    std::vector<unsigned long long> groups;
    Sysinfo(kGroups).List(groups);
    EXPECT_TRUE(groups.empty());
    std::vector<uint8_t> b(20);
    EXPECT_NE(KeelText([&] { Sysinfo(kHostSet).Get(b.data(), 20); }).find("no record"), std::string::npos);
}

}  // namespace
