// Faults on the tree: the reliability tests count on each kind, firing limits, order and paths.
#include <algorithm>
#include <stdexcept>

#include "Faults.h"
#include "TestTree.h"

namespace {

using namespace TarnCtlTest;
using Sim::Fault;
using Sim::Op;
using Kind = Sim::Fault::Kind;
using TarnCtl::Util::Sysinfo;
using TestSupport::MakeFault;
using TestSupport::PathFault;

// A fault on reads of the name record.
Fault OnName(Kind kind, long times = -1, std::string text = "") {
    return MakeFault(Op::Get, kName, kind, std::move(text), times);
}

// Reads the name record of device `device` in group 100 into 0xAA bytes: the bytes before the
// first 0xAA without trailing NULs, or "!" and a KeelException's text, or "?" and another's.
std::string ReadName(unsigned long long device, unsigned size = 16) {
    std::vector<uint8_t> buf(32, 0xAA);
    try {
        Sysinfo s(kName);
        s.AddInstancePath(100ULL);
        s.AddInstancePath(device);
        s.Get(buf.data(), size);
    } catch (const Keel::Lib::KeelException& e) {
        return "!" + e.GetMessage(0);
    } catch (const std::runtime_error& e) {
        return "?" + std::string(e.what());
    }
    std::string text(buf.begin(), std::find(buf.begin(), buf.end(), 0xAA));
    return text.substr(0, text.find_last_not_of('\0') + 1);
}

using SimTreeFaults = TreeTest;

// Runs of reads on a fresh fault list; each step may add faults first.
TEST_F(SimTreeFaults, KindsLimitsOrderAndPaths) {
    struct Step {
        std::vector<Fault> add;
        unsigned long long device;
        unsigned size;
        std::string outcome;
    };
    Fault prefix = OnName(Kind::CopyPrefix, 2);
    prefix.bytes = 3;
    const Fault disk8 = PathFault(Op::Get, kName, {IntKey(100), IntKey(8)}, "only disk8");
    const std::vector<std::vector<Step>> runs = {
        {{{OnName(Kind::ThrowKeel, -1, "kernel said no")}, 7, 16, "!kernel said no"}, {{}, 8, 16, "!kernel said no"}},
        {{{OnName(Kind::ThrowOther, -1, "other failure")}, 7, 16, "?other failure"}},
        {{{OnName(Kind::CopyNothing, 1)}, 7, 16, ""}, {{}, 7, 16, "disk7"}},
        // A prefix longer than the stored record copies the record only.
        {{{prefix}, 7, 16, "dis"}, {{}, 3, 16, "ab"}, {{}, 7, 16, "disk7"}},
        // The first fault added that still has firings left fires.
        {{{OnName(Kind::ThrowKeel, 0, "never"), OnName(Kind::ThrowKeel, 2, "first"),
           OnName(Kind::ThrowKeel, 1, "second")},
          7, 16, "!first"},
         {{}, 8, 16, "!first"},
         {{}, 7, 16, "!second"},
         {{}, 7, 16, "disk7"}},
        {{{disk8}, 7, 16, "disk7"}, {{}, 8, 16, "!only disk8"}, {{}, 3, 16, "ab"}},
        // A call failing its own checks reports its own error and spends no firing.
        {{{OnName(Kind::ThrowKeel, 1, "spent")}, 7, 17,
          "!Get of sysinfo node 3 \"name\" with path [100, 7]: size 17 asked, the node's record size is 16"},
         {{}, 7, 16, "!spent"},
         {{}, 7, 16, "disk7"}},
    };
    for (size_t r = 0; r < runs.size(); ++r) {
        tree_->ClearFaults();
        for (size_t s = 0; s < runs[r].size(); ++s) {
            for (const Fault& f : runs[r][s].add) tree_->AddFault(f);
            EXPECT_EQ(ReadName(runs[r][s].device, runs[r][s].size), runs[r][s].outcome) << "run " << r << " step " << s;
        }
    }
}

TEST_F(SimTreeFaults, OtherOperationsCanFail) {
    std::vector<unsigned long long> numbers{1};
    tree_->AddFault(MakeFault(Op::List, kDevices, Kind::ThrowKeel, "list failed", 1));
    EXPECT_EQ(Thrown([&] {
                  Sysinfo s(kDevices);
                  s.SetInstance(100);
                  s.List(numbers);
              }),
              "list failed");
    EXPECT_EQ(numbers, (std::vector<unsigned long long>{1}));

    tree_->AddFault(MakeFault(Op::Bind, kGroups, Kind::ThrowKeel, "bind failed", 1));
    EXPECT_EQ(Thrown([] { Sysinfo s(kGroups); }), "bind failed");
    EXPECT_NO_THROW(Sysinfo s(kGroups));

    tree_->AddFault(MakeFault(Op::SetInstance, kDevices, Kind::ThrowOther, "set failed", 1));
    EXPECT_THROW(Sysinfo(kDevices).SetInstance(100), std::runtime_error);

    // A failed AddInstancePath (the fault's path has the new key) or SetInstance (the node takes
    // two keys) leaves the path as it was.
    tree_->AddFault(PathFault(Op::AddInstancePath, kName, {IntKey(100), IntKey(9)}, "add failed"));
    uint8_t buf[16];
    Sysinfo s(kName);
    s.AddInstancePath(100ULL);
    EXPECT_EQ(Thrown([&] { s.AddInstancePath(9ULL); }), "add failed");
    EXPECT_THROW(s.SetInstance(7), Keel::Lib::KeelException);
    s.AddInstancePath(8ULL);
    s.Get(buf, 16);
    EXPECT_EQ(buf[4], '8');
}

TEST_F(SimTreeFaults, BadFaultsAreRefused) {
    for (const Fault& f : {MakeFault(Op::List, kDevices, Kind::CopyNothing, ""),
                           MakeFault(Op::Bind, kName, Kind::CopyPrefix, ""),
                           MakeFault(Op::Get, kNodeCount, Kind::ThrowKeel, ""), OnName(Kind::ThrowKeel, -2)}) {
        EXPECT_THROW(tree_->AddFault(f), std::invalid_argument);
    }
    EXPECT_EQ(ReadName(7), "disk7");
}

}  // namespace
