// Get: leaves only, one key per instance level down to the leaf, the exact record size, and a
// copy that never passes the caller's size. Also the path building of the accessor.
#include <cstring>

#include "TestTree.h"

namespace {

using namespace TarnCtlTest;
using TarnCtl::Util::Sysinfo;

// Marks the bytes Get never wrote; any byte still equal to it was left alone.
constexpr uint8_t kFill = 0xAA;
constexpr unsigned kSlack = 8;  // bytes after the size asked, which Get must not touch

// A buffer of `size` bytes plus slack, all kFill.
std::vector<uint8_t> Buffer(unsigned size) { return std::vector<uint8_t>(size + kSlack, kFill); }

// Counts the bytes equal to v in the half-open range [from, to).
unsigned CountOf(const std::vector<uint8_t>& b, unsigned from, unsigned to, uint8_t v) {
    unsigned n = 0;
    for (unsigned i = from; i < to; ++i) {
        n += b[i] == v ? 1 : 0;
    }
    return n;
}

using SysinfoGet = TreeTest;

TEST_F(SysinfoGet, CopiesExactlyTheRecordAndNeverPastTheSize) {
    auto buf = Buffer(16);
    Sysinfo name(kName);
    name.AddInstancePath(100ULL);
    name.AddInstancePath(7ULL);
    // Device 7 of group 100 stores a 16-byte record: "disk7" followed by NUL padding.
    name.Get(buf.data(), 16);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.data())), "disk7");
    // Bytes 5 to 15 are the record's 11 trailing NULs; the copy wrote them, since the buffer
    // started as 0xAA.
    EXPECT_EQ(CountOf(buf, 5, 16, 0), 11u);
    EXPECT_EQ(CountOf(buf, 16, 16 + kSlack, kFill), kSlack);

    // A stored record shorter than asked fills its own bytes and leaves the rest alone.
    buf = Buffer(16);
    Sysinfo shortOne(kName);
    shortOne.AddInstancePath(100ULL);
    shortOne.AddInstancePath(3ULL);
    shortOne.Get(buf.data(), 16);
    EXPECT_EQ(buf[0], 'a');
    EXPECT_EQ(buf[1], 'b');
    // Device 3 stores only the two bytes "ab", so 14 of the 16 bytes asked plus all 8 slack bytes
    // stay 0xAA: 22 in all.
    EXPECT_EQ(CountOf(buf, 2, 16 + kSlack, kFill), 14u + kSlack);

    // A longer one (40 bytes stored, 36 asked) is cut at the size.
    buf = Buffer(36);
    Sysinfo longOne(kArg2);
    longOne.AddInstancePath(5LL);
    longOne.AddInstancePath(std::string("naa.0"));
    // The 40-byte record of instance naa.0 under key 5 is all 0x22, and only its first 36 bytes
    // are copied.
    longOne.Get(buf.data(), 36);
    EXPECT_EQ(CountOf(buf, 0, 36, 0x22), 36u);
    EXPECT_EQ(CountOf(buf, 36, 36 + kSlack, kFill), kSlack);

    // A node without instance levels reads with an empty path.
    buf = Buffer(20);
    // kHostSet has no instance levels, so no key is added before the read.
    Sysinfo(kHostSet).Get(buf.data(), 20);
    EXPECT_EQ(CountOf(buf, 0, 20, 0x33), 20u);
}

TEST_F(SysinfoGet, SignedKeysAreTheirTwosComplement) {
    uint8_t buf[4] = {};
    Sysinfo s(kSingle);
    // -5 and its unsigned two's complement pick the same record (0x66), while 42 picks another
    // (0x55).
    s.AddInstancePath(-5LL);
    s.Get(buf, 4);
    EXPECT_EQ(buf[0], 0x66);
    Sysinfo u(kSingle);
    u.AddInstancePath(static_cast<unsigned long long>(-5LL));
    u.Get(buf, 4);
    EXPECT_EQ(buf[0], 0x66);
    Sysinfo p(kSingle);
    p.AddInstancePath(42LL);
    p.Get(buf, 4);
    EXPECT_EQ(buf[0], 0x55);
}

TEST_F(SysinfoGet, RejectsBranchesWrongSizesAndNullBuffers) {
    auto buf = Buffer(36);
    // Error texts start with the operation, the node number, the quoted node name and the path;
    // kStats is a branch, so it is reported as not a leaf even with size 0.
    ExpectHas(KeelText([&] { Sysinfo(kStats).Get(buf.data(), 0); }),
              {"Get of sysinfo node 4 \"stats\" with path []", "not a leaf"});
    ExpectHas(KeelText([&] {
                  Sysinfo s(kDevices);
                  s.AddInstancePath(100ULL);
                  s.Get(buf.data(), 16);
              }),
              {"node 2 \"devices\" with path [100]", "not a leaf"});
    // The name node's record size is 16; a smaller size, a larger one and zero are each refused
    // rather than clamped.
    for (unsigned size : {15u, 17u, 0u}) {
        ExpectHas(KeelText([&] {
                      Sysinfo s(kName);
                      s.AddInstancePath(100ULL);
                      s.AddInstancePath(7ULL);
                      s.Get(buf.data(), size);
                  }),
                  {"node 3 \"name\" with path [100, 7]", ("size " + std::to_string(size) + " asked").c_str(),
                   "record size is 16"});
    }
    ExpectHas(KeelText([&] { Sysinfo(kHostSet).Get(nullptr, 20); }), {"node 7 \"hostSet\"", "null buffer"});
    // None of the refused calls wrote a byte: all 36 + 8 stay 0xAA.
    EXPECT_EQ(CountOf(buf, 0, 36 + kSlack, kFill), 36u + kSlack);  // no failure wrote anything
}

TEST_F(SysinfoGet, NeedsOneKeyOfTheRightKindPerLevelIncludingAnInstanceLeaf) {
    uint8_t buf[36];
    // arg2 takes two keys, an integer group key and then a string instance name, so one key alone
    // is refused.
    ExpectHas(KeelText([&] {
                  Sysinfo s(kArg2);
                  s.AddInstancePath(5LL);
                  s.Get(buf, 36);
              }),
              {"node 6 \"arg2\" with path [5]", "takes 2 instance keys, 1 given"});
    ExpectHas(KeelText([&] {
                  Sysinfo s(kHostSet);
                  s.AddInstancePath(1ULL);
                  s.Get(buf, 20);
              }),
              {"node 7 \"hostSet\" with path [1]", "takes 0 instance keys, 1 given"});
    // Keys are checked by kind, level by level: key 1 must be a string because level node 6 is
    // string-keyed.
    ExpectHas(KeelText([&] {
                  Sysinfo s(kArg2);
                  s.AddInstancePath(5LL);
                  s.AddInstancePath(1ULL);
                  s.Get(buf, 36);
              }),
              {"path [5, 1]", "key 1 (1) is integer", "level node 6 \"arg2\" takes string keys"});
    // value's only level belongs to node 8 byName, so the level node named in the error can differ
    // from the node being read.
    ExpectHas(KeelText([&] {
                  Sysinfo s(kValue);
                  s.AddInstancePath(0LL);
                  s.Get(buf, 8);
              }),
              {"node 9 \"value\" with path [0]", "level node 8 \"byName\" takes string keys"});
}

TEST_F(SysinfoGet, NamesTheMissingInstanceOrRecord) {
    uint8_t buf[36];
    // Key 0 (200) passes here and key 1 is reported, together with the path above it.
    ExpectHas(KeelText([&] {
                  Sysinfo s(kName);
                  s.AddInstancePath(200ULL);
                  s.AddInstancePath(7ULL);
                  s.Get(buf, 16);
              }),
              {"node 3 \"name\" with path [200, 7]", "key 1 (7) names no instance of node 2 \"devices\" below [200]"});
    ExpectHas(KeelText([&] {
                  Sysinfo s(kName);
                  s.AddInstancePath(1ULL);
                  s.AddInstancePath(7ULL);
                  s.Get(buf, 16);
              }),
              {"key 0 (1) names no instance of node 1 \"groups\""});
    // Instance present, record absent.
    ExpectHas(KeelText([&] {
                  Sysinfo s(kArg2);
                  // Instance "x" exists under 6 (SetInstance(6) on arg2 lists it) but has no
                  // record, which is a separate error.
                  s.AddInstancePath(6LL);
                  s.AddInstancePath(std::string("x"));
                  s.Get(buf, 36);
              }),
              {"node 6 \"arg2\" with path [6, \"x\"]", "no record stored for this path"});
}

TEST_F(SysinfoGet, PathsHoldEightKeysAndOverflowBeyond) {
    uint8_t buf[8] = {};
    Sysinfo s(kDeep);
    for (unsigned long long k = 1; k <= 8; ++k) {
        // Eight keys fill the path exactly, and the read succeeds.
        s.AddInstancePath(k);
    }
    s.Get(buf, 8);
    EXPECT_EQ(buf[7], 0x77);
    // A ninth key is added without a throw; the overflow is reported only when the path is used.
    s.AddInstancePath(std::string("ninth"));
    ExpectHas(KeelText([&] { s.Get(buf, 8); }),
              {"node 19 \"deep\" with path [1, 2, 3, 4, 5, 6, 7, 8, ...]", "more than 8 instance keys"});
    std::vector<unsigned long long> numbers;
    ExpectHas(KeelText([&] { s.List(numbers); }), {"node 19 \"deep\"", "more than 8 instance keys"});
    s.AddInstancePath(10ULL);  // still no throw while building
    ExpectHas(KeelText([&] { s.Get(buf, 8); }), {"more than 8 instance keys"});
}

TEST_F(SysinfoGet, StringKeysAreQuotedAndEscapedInMessages) {
    uint8_t buf[8];
    ExpectHas(KeelText([&] {
                  Sysinfo s(kValue);
                  // Quote and backslash each get a backslash, and the newline is written as \x0a
                  // in the message.
                  s.AddInstancePath(std::string("a\"b\\c\n"));
                  s.Get(buf, 8);
              }),
              {"path [\"a\\\"b\\\\c\\x0a\"]"});
    // A null key array with a count of 0 prints as an empty path.
    EXPECT_EQ(Sim::PathText(nullptr, 0), "[]");
}

using SysinfoSetInstance = TreeTest;

TEST_F(SysinfoSetInstance, ReplacesThePathOnNodesTakingOneKey) {
    // A list taking one key.
    std::vector<unsigned long long> numbers;
    Sysinfo devices(kDevices);
    devices.AddInstancePath(1ULL);
    devices.AddInstancePath(2ULL);
    // SetInstance drops keys [1, 2] and leaves the single key 100, whose devices list as 7, 8, 3,
    // unsorted.
    devices.SetInstance(100);
    devices.List(numbers);
    EXPECT_EQ(numbers, (std::vector<unsigned long long>{7, 8, 3}));

    // A read taking one key; SetInstance also clears an overflowed path.
    uint8_t buf[4] = {};
    Sysinfo single(kSingle);
    // Ten keys overflow the path, yet SetInstance(42) still replaces it and the read succeeds.
    for (unsigned long long k = 0; k < 10; ++k) {
        single.AddInstancePath(k);
    }
    single.SetInstance(42);
    single.Get(buf, 4);
    EXPECT_EQ(buf[0], 0x55);

    // An instance leaf with one ancestor: its List takes the one key.
    std::vector<std::string> names;
    Sysinfo arg2(kArg2);
    arg2.SetInstance(6);
    // With group 6 as its one key, List on the leaf arg2 returns the names at its own string
    // level.
    arg2.List(names);
    EXPECT_EQ(names, (std::vector<std::string>{"x"}));
}

TEST_F(SysinfoSetInstance, FailsAtOnceOnNodesNotTakingOneKey) {
    // None of these nodes takes exactly one key, so SetInstance throws right away instead of when
    // the path is used.
    for (unsigned node : {unsigned(kRoot), unsigned(kGroups), unsigned(kName), unsigned(kHostSet), unsigned(kDeep)}) {
        Sysinfo s(node);
        s.AddInstancePath(100ULL);
        const std::string text = KeelText([&] { s.SetInstance(1); });
        ExpectHas(text, {"SetInstance of sysinfo node", "with path [100]", "takes no single instance key"});
        ExpectHas(text, {("node " + std::to_string(node) + " \"" + tree_->Node(node).name + "\"").c_str()});
    }
    // A failed SetInstance leaves the path as it was.
    uint8_t buf[16];
    Sysinfo name(kName);
    name.AddInstancePath(100ULL);
    EXPECT_THROW(name.SetInstance(7), Keel::Lib::KeelException);
    name.AddInstancePath(8ULL);
    // The path is still [100], so adding 8 reads device 8's record, whose byte 4 is '8'.
    name.Get(buf, 16);
    EXPECT_EQ(buf[4], '8');

    // A one-key node whose level is string-keyed takes the integer key, which fails at use.
    Sysinfo value(kValue);
    // SetInstance does not check the key's kind, so this integer key is accepted here and refused
    // at Get.
    value.SetInstance(3);
    ExpectHas(KeelText([&] { value.Get(buf, 8); }), {"node 9 \"value\" with path [3]", "takes string keys"});
}

}  // namespace
