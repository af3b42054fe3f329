// The host description loader: what a good file turns into, and the exact report for bad ones.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

#include "sim/HostFile.h"
#include "sim/JsonPositions.h"

namespace {

using Sim::HostFileError;
using Sim::ParseHostText;

// Uses the short form (a bare name or port) and the object form side by side in luns and vnics,
// and gives values at host, LUN, adapter, pNIC, VM, vCPU, vNIC, disk and VM-LUN level.
const char* const kGood = R"({
  "version": 1, "motion": {"seed": 42},
  "host": {"values": {"mem.capacity.usage": 41943040, "disk.throughput.usage": -5}},
  "luns": ["lun.a", {"name": "lun.b", "values": {"disk.scsiReservationConflicts": 7}}],
  "adapters": [{"name": "hba0", "values": {"storageAdapter.queueDepth": 64}}],
  "paths": ["hba0:C0:T0:L0"],
  "pnics": [{"name": "up0", "values": {"net.throughput.usage.nfs": 9}}],
  "vms": [
    {"moid": "moid-1", "name": "web01", "worldId": 11, "worldGroupId": 10, "comment": "first",
     "vcpus": [{}, {"values": {"cpu.corecount.contention": 5}}],
     "vnics": [500, {"port": 501, "values": {"net.throughput.contention": 3}}],
     "disks": [{"handle": 8192, "name": "d0", "values": {"virtualDisk.throughput.usage": 77, "virtualDisk.busResets": 2}}],
     "luns": [{"name": "lun.b", "values": {"disk.scsiReservationCnflctsPct": 4}}],
     "values": {"cpu.capacity.usage": 1200, "net.throughput.usage": 300}},
    {"moid": "moid-2", "worldId": 21, "worldGroupId": 20}
  ]
})";

TEST(HostFile, GoodFileGivesTheWholeHost) {
    // The second argument is the source name that errors report, as the bad-file cases show.
    const Sim::Host host = ParseHostText(kGood, "good.json");
    using Names = std::vector<std::string>;
    // Names keep their file order, and a bare string and an object's "name" give the same kind of
    // entry.
    EXPECT_EQ((std::vector<Names>{host.luns, host.adapters, host.paths, host.pnics}),
              (std::vector<Names>{{"lun.a", "lun.b"}, {"hba0"}, {"hba0:C0:T0:L0"}, {"up0"}}));
    EXPECT_EQ(host.motionSeed, 42u);
    ASSERT_EQ(host.vms.size(), 2u);
    const auto& vm = host.vms[0];
    // vcpus counts the array's elements (two objects give 2), and vnicPorts takes bare numbers and
    // "port" alike.
    EXPECT_EQ(std::tie(vm.moid, vm.name, vm.worldId, vm.worldGroupId, vm.vcpus, vm.vnicPorts, vm.luns),
              std::make_tuple("moid-1", "web01", 11u, 10u, 2u, std::vector<uint64_t>{500, 501}, Names{"lun.b"}));
    ASSERT_EQ(vm.disks.size(), 1u);
    EXPECT_EQ(std::tie(vm.disks[0].handle, vm.disks[0].name), std::make_tuple(8192u, "d0"));
    // A VM without a name or vcpus has an empty name and one vCPU.
    EXPECT_EQ(std::tie(host.vms[1].name, host.vms[1].vcpus), std::make_tuple("", 1u));

    // Each value lands under the instance texts the host model reads: world group ids for the
    // virtual disk sets and "VM group ID", world ids for other VM stats, "*" for the VM moid level.
    const std::pair<Sim::ValueKey, int64_t> values[] = {
        {{58, {}}, 41943040}, {{3, {}}, -5}, {{2, {"lun.b"}}, 7}, {{14, {"hba0"}}, 64}, {{36, {"up0"}}, 9},
        {{49, {"11", "1"}}, 5}, {{34, {"moid-1", "501"}}, 3}, {{7, {"10", "d0"}}, 77}, {{10, {"10", "d0"}}, 2},
        {{1, {"11", "lun.b"}}, 4}, {{42, {"11"}}, 1200}, {{31, {"10"}}, 300}};
    // Keys are a stat number and instance texts; for example web01's second vCPU is {"11", "1"}
    // (world id 11, vCPU index 1), and its vNIC 501 is {"moid-1", "501"}.
    for (const auto& [key, value] : values) EXPECT_EQ(Sim::ValueOf(host, key.first, key.second), value) << key.first;
    // BuildTree must accept the parsed host.
    EXPECT_NO_THROW(Sim::BuildTree(host));
}

TEST(HostFile, MinimalFileIsAnEmptyHost) {
    // A file holding only "version" parses.
    const Sim::Host host = ParseHostText(R"({"version": 1})", "min.json");
    EXPECT_TRUE(host.vms.empty());
    // Without "motion" the seed is empty, so the host stays static.
    EXPECT_FALSE(host.motionSeed) << "static";
    EXPECT_TRUE(host.luns.empty());
    // Any values present here must be host-wide, with no instance texts.
    for (const auto& [key, value] : host.values) EXPECT_TRUE(key.second.empty()) << "only host-wide values, stat " << key.first;
}

// The error of type E that `f` throws; none (and a failure) when it accepts.
template <class E, class F>
std::optional<E> Caught(F&& f) {
    // Only E is caught; other exception types pass through to the test.
    try {
        f();
    } catch (const E& e) {
        // Returns a copy of the caught error, so it outlives the handler.
        return e;
    }
    // Reached only when f returned normally; the failure is non-fatal, so the caller can go on.
    ADD_FAILURE() << "accepted";
    return std::nullopt;
}

// One rejected text and the report expected for it: the 1-based line and column, the JSON pointer
// (empty for syntax errors and for the root), and the message.
struct BadCase {
    const char* text;
    std::size_t line, column;
    const char* pointer;
    const char* message;
};

TEST(HostFile, EveryBadFileIsReportedWithPositionPointerAndExpectation) {
    // A wrong value is reported at the value ("1" at column 13), an unknown or duplicate member at
    // its key (column 16), and a missing member at the object that lacks it (column 24); a value
    // already used elsewhere is reported at its second use and names the pointer of the first.
    const BadCase cases[] = {
        // Syntax, at the parser's position (the last byte it read), without its raw last-read bytes.
        {"", 1, 1, "", "syntax error while parsing value: unexpected end of input; expected '[', '{', or a literal"},
        {"{\"version\": 1,\n}", 2, 1, "", "syntax error while parsing object key: unexpected '}'; expected string literal"},
        {"{\"version\": tru}", 1, 16, "", "syntax error while parsing value: invalid literal"},
        {"{\"version\": 1} x", 1, 16, "", "syntax error while parsing value: invalid literal; expected end of input"},
        // Structure.
        {"[]", 1, 1, "", "expected an object, found an array"},
        {"{}", 1, 1, "", "missing member \"version\""},
        {"{\"version\": \"1\"}", 1, 13, "/version", "expected 1, found the string \"1\""},
        {"{\"version\": 1, \"vm\": []}", 1, 16, "/vm",
         "unknown member \"vm\"; expected one of: version, host, vms, luns, adapters, paths, pnics, nodeHashes, motion, comment"},
        {"{\"version\": 1, \"version\": 1}", 1, 16, "/version", "duplicate member \"version\""},
        {"{\"version\": 1, \"comment\": 5}", 1, 27, "/comment", "expected a string, found the number 5"},
        {"{\"version\": 1, \"vms\": {}}", 1, 23, "/vms", "expected an array, found an object"},
        {"{\"version\": 1, \"motion\": {\"seed\": -1}}", 1, 35, "/motion/seed",
         "expected an integer from 0 to 9223372036854775807, found the number -1"},
        // VMs.
        {"{\"version\": 1, \"vms\": [{\"moid\": \"a\", \"worldId\": 1}]}", 1, 24, "/vms/0",
         "missing member \"worldGroupId\""},
        {"{\"version\": 1, \"vms\": [{\"moid\": \"a\", \"name\": \"12345678901234567890123456789012345678901234567890"
         "1234567890123456789012345678901\", \"worldId\": 1, \"worldGroupId\": 2}]}",
         1, 46, "/vms/0/name", "expected a name of at most 80 bytes, found 81 bytes"},
        {"{\"version\": 1, \"vms\": [{\"moid\": \"a\", \"worldId\": -1, \"worldGroupId\": 2}]}", 1, 49,
         "/vms/0/worldId", "expected an integer from 0 to 9223372036854775807, found the number -1"},
        {"{\"version\": 1, \"vms\": [{\"moid\": \"a\", \"worldId\": 1, \"worldGroupId\": 2},\n"
         "  {\"moid\": \"b\", \"worldId\": 1, \"worldGroupId\": 3}]}",
         2, 28, "/vms/1/worldId", "world id 1 is already used at /vms/0/worldId"},
        {"{\"version\": 1, \"vms\": [{\"moid\": \"a\", \"worldId\": 1, \"worldGroupId\": 2},\n"
         "  {\"moid\": \"a\", \"worldId\": 3, \"worldGroupId\": 4}]}",
         2, 12, "/vms/1/moid", "VM moid \"a\" is already used at /vms/0/moid"},
        {"{\"version\": 1, \"vms\": [{\"moid\": \"a\", \"worldId\": 1, \"worldGroupId\": 2, \"vcpus\": 0}]}", 1, 80,
         "/vms/0/vcpus", "expected a vCPU count from 1 to 256 or an array of 1 to 256 vCPU objects, found the number 0"},
        {"{\"version\": 1, \"vms\": [{\"moid\": \"a\", \"worldId\": 1, \"worldGroupId\": 2, \"vnics\": [7, 7]}]}", 1, 84,
         "/vms/0/vnics/1", "vNIC port id 7 is already used at /vms/0/vnics/0"},
        {"{\"version\": 1, \"vms\": [{\"moid\": \"a\", \"worldId\": 1, \"worldGroupId\": 2,\n"
         " \"disks\": [{\"handle\": 1, \"name\": \"seventeen-bytes-x\"}]}]}",
         2, 34, "/vms/0/disks/0/name", "expected a name of at most 16 bytes, found 17 bytes"},
        {"{\"version\": 1, \"vms\": [{\"moid\": \"a\", \"worldId\": 1, \"worldGroupId\": 2,\n"
         " \"disks\": [{\"handle\": 1, \"name\": \"d\"}, {\"handle\": 1, \"name\": \"e\"}]}]}",
         2, 51, "/vms/0/disks/1/handle", "vSCSI handle 1 is already used at /vms/0/disks/0/handle"},
        {"{\"version\": 1, \"luns\": [\"x\"], \"vms\": [{\"moid\": \"a\", \"worldId\": 1, \"worldGroupId\": 2, \"luns\": [\"y\"]}]}",
         1, 95, "/vms/0/luns/0", "expected the name of a LUN listed under /luns, found \"y\""},
        // Named objects.
        {"{\"version\": 1, \"adapters\": [\"*\"]}", 1, 29, "/adapters/0",
         "expected a name, found \"*\", which stands for every instance"},
        {"{\"version\": 1, \"pnics\": [\"\"]}", 1, 26, "/pnics/0", "expected a name, found an empty string"},
        {"{\"version\": 1, \"paths\": [\"a\\tb\"]}", 1, 26, "/paths/0",
         "expected a name without control characters, found the string \"a\\tb\""},
        {"{\"version\": 1, \"luns\": [\"x\", {\"name\": \"x\"}]}", 1, 39, "/luns/1/name", "LUN \"x\" is already used at /luns/0"},
        {"{\"version\": 1, \"luns\": [3]}", 1, 25, "/luns/0", "expected a LUN name or an object with \"name\", found the number 3"},
        // Values.
        {"{\"version\": 1, \"host\": {\"values\": {\"net.throughput.usage\": 1.5}}}", 1, 60,
         "/host/values/net.throughput.usage",
         "expected an integer from -9223372036854775808 to 9223372036854775807, found a number that is not a 64-bit integer"},
        {"{\"version\": 1, \"host\": {\"values\": {\"mem.capacity.usage\": 9223372036854775808}}}", 1, 58,
         "/host/values/mem.capacity.usage",
         "expected an integer from -9223372036854775808 to 9223372036854775807, found the number 9223372036854775808"},
        {"{\"version\": 1, \"adapters\": [{\"name\": \"h\", \"values\": {\"disk.throughput.usage\": 1}}]}", 1, 54,
         "/adapters/0/values/disk.throughput.usage",
         "no stat of object type storageAdapter is named \"disk.throughput.usage\"; expected one of: "
         "storageAdapter.OIOsPct, storageAdapter.outstandingIOs, storageAdapter.queueDepth, "
         "storageAdapter.queueLatency, storageAdapter.queued, storageAdapter.throughput.cont, "
         "storageAdapter.throughput.usag"},
    };
    // Each case runs with its text as trace, so a failed expectation shows which input it came
    // from.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto e = Caught<HostFileError>([&] { ParseHostText(c.text, "bad.json"); });
        // Caught has already recorded the acceptance as a failure, so nothing is left to check.
        if (!e) continue;
        EXPECT_EQ(e->Source(), "bad.json");
        EXPECT_EQ(e->Line(), c.line);
        EXPECT_EQ(e->Column(), c.column);
        EXPECT_EQ(e->Pointer(), c.pointer);
        EXPECT_EQ(e->Message(), c.message);
        const std::string where = "bad.json:" + std::to_string(c.line) + ":" + std::to_string(c.column) + ": ";
        // what() joins the source, line and column, then the pointer only when it is non-empty,
        // then the message, for example "bad.json:1:13: /version: expected 1, found the string
        // "1"" or "bad.json:1:1: expected an object, found an array".
        EXPECT_EQ(std::string(e->what()), where + (*c.pointer ? std::string(c.pointer) + ": " : "") + e->Message());
    }
}

TEST(HostFile, FilesThatCannotBeReadNameThePath) {
    // A file that cannot be opened has no position: Line() is 0, and what() is just the path, the
    // failing step and the system's error text.
    const auto missing = Caught<HostFileError>([] { Sim::LoadHostFile("/nonexistent/host.json"); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->Line(), 0u);
    EXPECT_STREQ(missing->what(), "/nonexistent/host.json: cannot open the file: No such file or directory");
    // A directory path is refused with the same error type.
    EXPECT_THROW(Sim::LoadHostFile("/"), HostFileError);
}

// "line:column" of the key and of the value at `pointer`.
std::string Place(const Sim::JsonPositions& positions, const std::string& pointer) {
    // At gives two positions: where the member's key starts and where its value starts.
    const Sim::JsonPlace p = positions.At(pointer);
    const auto text = [](Sim::TextPosition t) { return std::to_string(t.line) + ":" + std::to_string(t.column); };
    return text(p.key) + " " + text(p.value);
}

TEST(HostFileJsonPositions, PointersAndPositionsFollowTheText) {
    const std::string text = "{\n  \"a/b\": [1, {\"~x\": \"\\u00e9\\\"\"}],\n\t\"\\u0063\": null\n}";
    const auto positions = Sim::IndexJsonPositions(text);
    // Pointers escape '/' as ~1 and '~' as ~0, following the JSON Pointer rules.
    EXPECT_EQ(Sim::PointerChild("", "a/b"), "/a~1b");
    // An array element's key is its value; an escaped key is indexed by its decoded text, as a
    // parser holds it; an unknown pointer gives the document's start.
    const std::pair<const char*, const char*> places[] = {
        {"/a~1b", "2:3 2:10"}, {"/a~1b/1", "2:14 2:14"}, {"/a~1b/1/~0x", "2:15 2:21"}, {"/c", "3:2 3:12"},
        {"/nope", "1:1 1:1"}};
    for (const auto& [pointer, place] : places) EXPECT_EQ(Place(positions, pointer), place) << pointer;
}

TEST(HostFileJsonPositions, DuplicatesAndDeepNestingAreRefused) {
    const auto duplicate = Caught<Sim::JsonPositionError>([] { Sim::IndexJsonPositions("{\"a\": {\"b\": 1,\n \"b\": 2}}"); });
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(std::make_tuple(duplicate->Pointer(), duplicate->Where().line, duplicate->Where().column),
              std::make_tuple("/a/b", 2u, 2u));
    // Same names in different objects are fine.
    EXPECT_NO_THROW(Sim::IndexJsonPositions("[{\"a\": 1}, {\"a\": 2}]"));
    const unsigned limit = Sim::JsonPositions::kMaxDepth;
    // limit + 1 nested arrays are indexed; one more is refused.
    EXPECT_NO_THROW(Sim::IndexJsonPositions(std::string(limit + 1, '[') + std::string(limit + 1, ']')));
    EXPECT_THROW(Sim::IndexJsonPositions(std::string(limit + 2, '[') + std::string(limit + 2, ']')),
                 Sim::JsonPositionError);
    // A deep file is a clean error of the loader, with the position of the first level too deep.
    const std::string deep = "{\"version\": 1, \"x\": " + std::string(200, '[') + std::string(200, ']') + "}";
    const auto tooDeep = Caught<HostFileError>([&] { ParseHostText(deep, "deep.json"); });
    ASSERT_TRUE(tooDeep);
    // The first '[' is at column 21 and the root object already counts as one level, so the (limit
    // + 1)th bracket, at column 21 + limit, is the first one too deep; this matches the limit + 2
    // bare arrays refused above.
    EXPECT_EQ(tooDeep->Column(), 21u + limit);
    EXPECT_EQ(tooDeep->Message(), "nesting deeper than " + std::to_string(limit) + " levels");
}

}  // namespace
