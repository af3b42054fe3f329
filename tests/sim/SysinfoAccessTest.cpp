// The accessor on the populated test tree, one row per call: the node, the keys added to its
// path (and a SetInstance key), the operation, and its outcome: the instances listed, the bytes
// read (runs shown as [hex*count]), or the text of the KeelException, prefixed with "!".
// Every row also checks that a Get never writes past the size it is given, that a failing call
// leaves the caller's list and buffer alone, and that the call is counted on its node.
#include <algorithm>
#include <cstdio>
#include <optional>

#include "TestTree.h"

namespace {

using namespace TarnCtlTest;
using TarnCtl::Util::Sysinfo;

// GetNull calls Get with a null buffer instead of the test buffer.
enum Action { ListNumbers, ListNames, Get, GetNull };

// One key of a path, added through the overload of its kind.
struct Step {
    // kind picks which AddInstancePath overload Call uses. number holds both signed and unsigned
    // keys.
    enum { Unsigned, Signed, Text } kind;
    long long number;
    std::string text;
};
// The unsigned value is stored in a long long and cast back in Call, so every bit pattern
// survives. For example, static_cast<unsigned long long>(-5LL) comes back unchanged.
Step U(unsigned long long n) { return {Step::Unsigned, static_cast<long long>(n), ""}; }
Step S(long long n) { return {Step::Signed, n, ""}; }
Step T(const char* text) { return {Step::Text, 0, text}; }

struct Row {
    const char* what;
    unsigned node;
    std::vector<Step> path;
    // When set, SetInstance is called after all path keys have been added.
    std::optional<unsigned long long> setInstance;
    Action action;
    // For rows that only list, the size is 0 and only the slack bytes are allocated.
    unsigned size;  // Get: the size asked
    std::string outcome;
};

// The buffer has kSlack bytes of kFill beyond the size asked. Any slack byte that changes shows a
// write past that size.
constexpr uint8_t kFill = 0xAA;
constexpr unsigned kSlack = 8;

// Renders bytes as runs. A lone printable byte is shown as itself; any other run is shown as
// [hex*count]. For example, "disk7" followed by 11 zero bytes gives "disk7[00*11]", while "aa"
// gives "[61*2]".
std::string Bytes(const std::vector<uint8_t>& b, unsigned size) {
    std::string out;
    for (unsigned i = 0; i < size;) {
        unsigned n = 1;
        while (i + n < size && b[i + n] == b[i]) ++n;
        char run[16];
        std::snprintf(run, sizeof run, "[%02x*%u]", b[i], n);
        out += n == 1 && b[i] >= 0x20 && b[i] < 0x7f ? std::string(1, static_cast<char>(b[i])) : std::string(run);
        i += n;
    }
    return out;
}

std::string Call(const Row& row) {
    // Sentinel contents; on failure the test checks they are still there.
    std::vector<unsigned long long> numbers{999};
    std::vector<std::string> names{"old"};
    std::vector<uint8_t> buffer(row.size + kSlack, kFill);
    std::string out;
    try {
        Sysinfo s(row.node);
        for (const Step& k : row.path) {
            if (k.kind == Step::Text) s.AddInstancePath(k.text);
            if (k.kind == Step::Signed) s.AddInstancePath(k.number);
            if (k.kind == Step::Unsigned) s.AddInstancePath(static_cast<unsigned long long>(k.number));
        }
        // Coming after the added keys, SetInstance replaces the path. The ten-key row depends on
        // this.
        if (row.setInstance) s.SetInstance(*row.setInstance);
        if (row.action == Get || row.action == GetNull) {
            s.Get(row.action == Get ? buffer.data() : nullptr, row.size);
            const bool past = static_cast<unsigned>(std::count(buffer.end() - kSlack, buffer.end(), kFill)) != kSlack;
            // Only row.size bytes are shown. For a shorter record the untouched fill remains, as
            // in "ab[aa*14]".
            return Bytes(buffer, row.size) + (past ? " and past the size" : "");
        }
        if (row.action == ListNumbers) {
            s.List(numbers);
            // Joined with single spaces; an empty list gives "".
            for (auto n : numbers) out += (out.empty() ? "" : " ") + std::to_string(n);
        } else {
            s.List(names);
            for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
        }
        return out;
    } catch (const Keel::Lib::KeelException& e) {
        EXPECT_EQ(numbers, std::vector<unsigned long long>{999});
        EXPECT_EQ(names, std::vector<std::string>{"old"});
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), kFill), static_cast<long>(buffer.size()));
        return "!" + e.GetMessage(0);
    }
}

using SysinfoAccess = TreeTest;

TEST_F(SysinfoAccess, EachCallGivesItsOutcome) {
    std::vector<Step> deep;
    for (unsigned long long k = 1; k <= 8; ++k) deep.push_back(U(k));
    std::vector<Step> nine = deep;
    nine.push_back(T("ninth"));
    // Ten keys overflow the eight-key limit, but SetInstance 42 replaces the path, so the read of
    // that one key succeeds.
    std::vector<Step> ten(10, U(3));
    const Row rows[] = {
        // List: instances in insertion order, one key per instance ancestor.
        {"outer level", kGroups, {}, {}, ListNumbers, 0, "100 200"},
        {"inner level, as added", kDevices, {U(100)}, {}, ListNumbers, 0, "7 8 3"},
        {"instance leaf below its ancestor", kArg2, {S(5)}, {}, ListNames, 0, "naa.1 naa.0"},
        {"string level", kByName, {}, {}, ListNames, 0, "eth0 eth1"},
        {"no instance below an existing one", kDevices, {U(200)}, {}, ListNumbers, 0, ""},
        {"plain branch", kStats, {}, {}, ListNames, 0,
         "!List of sysinfo node 4 \"stats\" with path []: node is not an instance node"},
        {"leaf", kName, {U(100), U(7)}, {}, ListNumbers, 0,
         "!List of sysinfo node 3 \"name\" with path [100, 7]: node is not an instance node"},
        {"too few keys", kDevices, {}, {}, ListNumbers, 0,
         "!List of sysinfo node 2 \"devices\" with path []: takes 1 instance key, 0 given"},
        {"too many keys", kGroups, {U(100)}, {}, ListNumbers, 0,
         "!List of sysinfo node 1 \"groups\" with path [100]: takes 0 instance keys, 1 given"},
        {"string key on an integer level", kDevices, {T("100")}, {}, ListNumbers, 0,
         "!List of sysinfo node 2 \"devices\" with path [\"100\"]: key 0 (\"100\") is string, but level node 1 "
         "\"groups\" takes integer keys"},
        {"names of an integer level", kGroups, {}, {}, ListNames, 0,
         "!List of sysinfo node 1 \"groups\" with path []: node takes integer keys; list them as numbers"},
        {"numbers of a string level", kByName, {}, {}, ListNumbers, 0,
         "!List of sysinfo node 8 \"byName\" with path []: node takes string keys; list them as strings"},
        {"missing instance above", kDevices, {U(300)}, {}, ListNumbers, 0,
         "!List of sysinfo node 2 \"devices\" with path [300]: key 0 (300) names no instance of node 1 \"groups\" "
         "below []"},
        // Get: the exact record size, copied up to the size asked and never past it.
        {"record", kName, {U(100), U(7)}, {}, Get, 16, "disk7[00*11]"},
        {"record shorter than asked", kName, {U(100), U(3)}, {}, Get, 16, "ab[aa*14]"},
        {"record longer than asked", kArg2, {S(5), T("naa.0")}, {}, Get, 36, "[22*36]"},
        {"no instance level", kHostSet, {}, {}, Get, 20, "[33*20]"},
        {"signed key", kSingle, {S(-5)}, {}, Get, 4, "[66*4]"},
        {"unsigned key of the same bits", kSingle, {U(static_cast<unsigned long long>(-5LL))}, {}, Get, 4, "[66*4]"},
        {"eight keys", kDeep, deep, {}, Get, 8, "[77*8]"},
        {"branch", kDevices, {U(100)}, {}, Get, 16,
         "!Get of sysinfo node 2 \"devices\" with path [100]: node is not a leaf"},
        {"size below the record", kName, {U(100), U(7)}, {}, Get, 15,
         "!Get of sysinfo node 3 \"name\" with path [100, 7]: size 15 asked, the node's record size is 16"},
        {"size above the record", kName, {U(100), U(7)}, {}, Get, 17,
         "!Get of sysinfo node 3 \"name\" with path [100, 7]: size 17 asked, the node's record size is 16"},
        {"null buffer", kHostSet, {}, {}, GetNull, 20, "!Get of sysinfo node 7 \"hostSet\" with path []: null buffer"},
        {"instance leaf without its own key", kArg2, {S(5)}, {}, Get, 36,
         "!Get of sysinfo node 6 \"arg2\" with path [5]: takes 2 instance keys, 1 given"},
        {"integer key on a string leaf level", kArg2, {S(5), U(1)}, {}, Get, 36,
         "!Get of sysinfo node 6 \"arg2\" with path [5, 1]: key 1 (1) is integer, but level node 6 \"arg2\" takes "
         "string keys"},
        {"missing instance", kName, {U(200), U(7)}, {}, Get, 16,
         "!Get of sysinfo node 3 \"name\" with path [200, 7]: key 1 (7) names no instance of node 2 \"devices\" "
         "below [200]"},
        {"missing record", kArg2, {S(6), T("x")}, {}, Get, 36,
         "!Get of sysinfo node 6 \"arg2\" with path [6, \"x\"]: no record stored for this path"},
        {"nine keys", kDeep, nine, {}, Get, 8,
         "!Get of sysinfo node 19 \"deep\" with path [1, 2, 3, 4, 5, 6, 7, 8, ...]: more than 8 instance keys given"},
        {"quoted and escaped string keys", kValue, {T("a\"b\\c\n")}, {}, Get, 8,
         "!Get of sysinfo node 9 \"value\" with path [\"a\\\"b\\\\c\\x0a\"]: key 0 (\"a\\\"b\\\\c\\x0a\") names no "
         "instance of node 8 \"byName\" below []"},
        // SetInstance: replaces the path of a node taking one key.
        {"list taking one key", kDevices, {U(1), U(2)}, 100, ListNumbers, 0, "7 8 3"},
        {"read taking one key, after an overflow", kSingle, ten, 42, Get, 4, "[55*4]"},
        {"instance leaf listing below one key", kArg2, {}, 6, ListNames, 0, "x"},
        {"one key of the wrong kind fails at use", kValue, {}, 3, Get, 8,
         "!Get of sysinfo node 9 \"value\" with path [3]: key 0 (3) is integer, but level node 8 \"byName\" takes "
         "string keys"},
        {"root", kRoot, {U(100)}, 1, ListNumbers, 0,
         "!SetInstance of sysinfo node 0 \"root\" with path [100]: the node takes no single instance key (not an "
         "instance node, not a leaf)"},
        {"outer level", kGroups, {U(100)}, 1, ListNumbers, 0,
         "!SetInstance of sysinfo node 1 \"groups\" with path [100]: the node takes no single instance key (List "
         "takes 0, not a leaf)"},
        {"leaf taking two keys", kName, {U(100)}, 1, Get, 16,
         "!SetInstance of sysinfo node 3 \"name\" with path [100]: the node takes no single instance key (not an "
         "instance node, Get takes 2)"},
    };
    for (const Row& row : rows) {
        // Counters are reset for each row so that the counts below belong to that row alone.
        tree_->ResetCounters();
        const std::string outcome = Call(row);
        EXPECT_EQ(outcome, row.outcome) << row.what;
        // Every call is counted on its node, whatever its outcome.
        const Sim::Counters c = tree_->NodeCounters(row.node);
        // A failing SetInstance stops before the List or Get, so the expected count is 0.
        // Otherwise the count is 1, even when List or Get throws.
        const uint64_t reached = outcome.rfind("!SetInstance", 0) == 0 ? 0 : 1;
        // Constructing the accessor counts one bind, whatever happens afterwards.
        EXPECT_EQ(c.binds, 1u) << row.what;
        EXPECT_EQ(row.action == Get || row.action == GetNull ? c.gets : c.lists, reached) << row.what;
    }
    tree_->ResetCounters();
    // A node number out of range throws from the constructor and leaves no bind anywhere.
    EXPECT_THROW(Sysinfo s(kNodeCount), Keel::Lib::KeelException);
    EXPECT_EQ(tree_->TotalCounters().binds, 0u) << "a node out of range is counted nowhere";
}

}  // namespace
