// The benchmarks' kernel crossings: the decorated tree gives what the tree gives, with one counted
// crossing per operation that reaches the kernel, in both kinds of crossing.
#include "TestTree.h"
#include "bench/CrossingBackend.h"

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

using CrossingBackend = TreeTest;

TEST_F(CrossingBackend, GivesWhatTheTreeGivesWithOneCrossingPerOperation) {
    Sim::Fault prefix;
    prefix.node = kArg2;
    prefix.kind = Sim::Fault::Kind::CopyPrefix;
    prefix.bytes = 5;
    prefix.anyPath = false;
    prefix.path = {IntKey(5), StrKey("naa.1")};
    tree_->AddFault(prefix);
    const std::string plain = Everything();

    for (double micros : {Bench::CrossingBackend::kSystemCall, 0.5}) {
        SCOPED_TRACE(micros);
        auto crossing = std::make_shared<Bench::CrossingBackend>(tree_, micros);
        TarnCtl::Util::Sysinfo::Backend::Install(crossing);
        tree_->ResetCounters();
        EXPECT_EQ(Everything(), plain);
        const Sim::Counters c = tree_->TotalCounters();
        EXPECT_EQ(crossing->Crossings(), c.binds + c.lists + c.gets);

        // An operation the tree refuses throws as before and makes no crossing.
        const uint64_t before = crossing->Crossings();
        std::vector<uint8_t> b(20);
        EXPECT_NE(Thrown([&] { Sysinfo(kHostSet).Get(b.data(), 19); }).find("size 19 asked"), std::string::npos);
        EXPECT_EQ(crossing->Crossings(), before + 1) << "only the bind crossed";
        TarnCtl::Util::Sysinfo::Backend::Install(tree_);
    }
}

TEST_F(CrossingBackend, RefusesNoSourceAndNegativeCosts) {
    EXPECT_THROW(Bench::CrossingBackend(nullptr, 1), std::invalid_argument);
    EXPECT_THROW(Bench::CrossingBackend(tree_, -1), std::invalid_argument);
}

}  // namespace
