// A small hand-made sysinfo tree for the tests of the kernel control library stand-in.
// Node table (ids are the node numbers; key counts for List / Get):
//   0 "root"; 1 "groups" int instances (0 / 1); 2 "devices" int instances in 1 (1 / 2);
//   3 "name" leaf in 2, 16 bytes (- / 2); 4 "stats" plain; 5 "arg1" int instances in 4 (0 / 1);
//   6 "arg2" string instance leaf in 5, 36 bytes (1 / 2); 7 "hostSet" plain leaf in 4, 20 bytes;
//   8 "byName" string instances; 9 "value" leaf in 8, 8 bytes; 10 "single" int instance leaf in 4,
//   4 bytes; 11 "empty" plain; 12..18 "lvN" a chain of int instances; 19 "deep" int instance leaf
//   in 18, 8 bytes (Get: 8 keys). Populate() fills it; its records are of the size the node
//   declares except name [100, 3] "ab" (2 bytes) and arg2 [5, "naa.0"] (40 bytes).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <memory>
#include <string>
#include <vector>

#include "Keel/KeelException.h"
#include "sim/Tree.h"
#include "TarnCtl/Sysinfo.h"

namespace TarnCtlTest {

using Sim::IntKey;
using Sim::Path;
using Sim::StrKey;

enum Node : unsigned {
    kRoot = 0, kGroups, kDevices, kName, kStats, kArg1, kArg2, kHostSet, kByName, kValue, kSingle,
    kEmpty, kLv1, kDeep = 19, kNodeCount
};

inline Sim::NodeInfo Info(const char* name, int32_t parent, bool leaf, bool instance = false,
                          bool integer = false, uint32_t size = 0) {
    return {leaf, instance, integer, parent, size, name};
}

inline std::vector<Sim::NodeInfo> TestNodes() {
    std::vector<Sim::NodeInfo> n = {
        Info("root", 0, false),                  Info("groups", 0, false, true, true),
        Info("devices", 1, false, true, true),   Info("name", 2, true, false, false, 16),
        Info("stats", 0, false),                 Info("arg1", 4, false, true, true),
        Info("arg2", 5, true, true, false, 36),  Info("hostSet", 4, true, false, false, 20),
        Info("byName", 0, false, true, false),   Info("value", 8, true, false, false, 8),
        Info("single", 4, true, true, true, 4),  Info("empty", 0, false)};
    for (int i = 0; i < 7; ++i) {
        n.push_back(Info(("lv" + std::to_string(i + 1)).c_str(), i == 0 ? 0 : kLv1 + i - 1, false, true, true));
    }
    n.push_back(Info("deep", kLv1 + 6, true, true, true, 8));
    return n;
}

inline std::vector<uint8_t> Bytes(std::size_t n, uint8_t value) { return std::vector<uint8_t>(n, value); }

inline std::vector<uint8_t> Text16(const std::string& s) {
    std::vector<uint8_t> b(s.begin(), s.end());
    b.resize(16, 0);
    return b;
}

inline Path DeepPath(unsigned keys) {
    Path p;
    for (unsigned i = 1; i <= keys; ++i) p.push_back(IntKey(i));
    return p;
}

inline void Populate(Sim::Tree& t) {
    t.AddInstance(kGroups, {}, IntKey(100));
    t.AddInstance(kGroups, {}, IntKey(200));
    for (uint64_t d : {7, 8, 3}) t.AddInstance(kDevices, {IntKey(100)}, IntKey(d));
    t.SetRecord(kName, {IntKey(100), IntKey(7)}, Text16("disk7"));
    t.SetRecord(kName, {IntKey(100), IntKey(8)}, Text16("disk8"));
    t.SetRecord(kName, {IntKey(100), IntKey(3)}, {'a', 'b'});
    t.AddInstance(kArg1, {}, IntKey(5));
    t.AddInstance(kArg1, {}, IntKey(6));
    t.AddInstance(kArg2, {IntKey(5)}, StrKey("naa.1"));
    t.AddInstance(kArg2, {IntKey(5)}, StrKey("naa.0"));
    t.AddInstance(kArg2, {IntKey(6)}, StrKey("x"));
    t.SetRecord(kArg2, {IntKey(5), StrKey("naa.1")}, Bytes(36, 0x11));
    t.SetRecord(kArg2, {IntKey(5), StrKey("naa.0")}, Bytes(40, 0x22));
    t.SetRecord(kHostSet, {}, Bytes(20, 0x33));
    t.AddInstance(kByName, {}, StrKey("eth0"));
    t.AddInstance(kByName, {}, StrKey("eth1"));
    t.SetRecord(kValue, {StrKey("eth0")}, Bytes(8, 0x44));
    t.AddInstance(kSingle, {}, IntKey(42));
    t.AddInstance(kSingle, {}, IntKey(static_cast<uint64_t>(-5LL)));
    t.SetRecord(kSingle, {IntKey(42)}, Bytes(4, 0x55));
    t.SetRecord(kSingle, {IntKey(static_cast<uint64_t>(-5LL))}, Bytes(4, 0x66));
    for (unsigned level = 0; level < 8; ++level) t.AddInstance(kLv1 + level, DeepPath(level), IntKey(level + 1));
    t.SetRecord(kDeep, DeepPath(8), Bytes(8, 0x77));
}

// Installs a populated test tree for the duration of each test and uninstalls it afterwards.
class TreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree_ = std::make_shared<Sim::Tree>(TestNodes());
        Populate(*tree_);
        Sim::Install(tree_);
    }
    void TearDown() override { Sim::Install(nullptr); }

    std::shared_ptr<Sim::Tree> tree_;
};

// The text of the exception of type E that `f` throws (KeelException: GetMessage(0)); fails the
// test when it throws nothing or something else.
template <class E = Keel::Lib::KeelException, class F>
std::string Thrown(F&& f) {
    try {
        f();
    } catch (const E& e) {
        if constexpr (std::is_same_v<E, Keel::Lib::KeelException>) return e.GetMessage(0);
        else return e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "threw another exception: " << e.what();
        return "<other exception>";
    }
    ADD_FAILURE() << "threw nothing";
    return "<no exception>";
}

// Expects every one of `parts` in `text`.
inline void ExpectHas(const std::string& text, const std::vector<const char*>& parts) {
    for (const char* p : parts) {
        EXPECT_NE(text.find(p), std::string::npos) << "missing \"" << p << "\" in: " << text;
    }
}

}  // namespace TarnCtlTest
