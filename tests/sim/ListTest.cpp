// List: instance nodes only, one key per instance ancestor of the right kind, insertion order.
#include "TestTree.h"

namespace {

using namespace TarnCtlTest;
using TarnCtl::Util::Sysinfo;
using Numbers = std::vector<unsigned long long>;
using Names = std::vector<std::string>;

using SysinfoList = TreeTest;

// List replaces the whole vector: the preset {999, 998} does not survive. Devices under group 100
// come back in the order added, 7, 8, 3, not sorted.
TEST_F(SysinfoList, GivesInstancesInInsertionOrderAndReplacesTheVector) {
    Numbers numbers = {999, 998};
    Sysinfo groups(kGroups);
    groups.List(numbers);
    EXPECT_EQ(numbers, (Numbers{100, 200}));

    Sysinfo devices(kDevices);
    // The devices level takes one key, the group above it.
    devices.AddInstancePath(100ULL);
    devices.List(numbers);
    EXPECT_EQ(numbers, (Numbers{7, 8, 3}));  // as added, not sorted

    // An instance leaf lists too, below its ancestors' keys.
    Names names = {"old"};
    Sysinfo arg2(kArg2);
    // arg2 is a leaf that is also an instance level. It takes its ancestor's key 5 and lists its
    // own string keys, replacing "old".
    arg2.AddInstancePath(5LL);
    arg2.List(names);
    EXPECT_EQ(names, (Names{"naa.1", "naa.0"}));

    // byName has no instance ancestor, so it needs no key. The same names vector is reused and
    // replaced again.
    Sysinfo byName(kByName);
    byName.List(names);
    EXPECT_EQ(names, (Names{"eth0", "eth1"}));

    // An existing path with nothing added below it lists empty.
    Sysinfo other(kDevices);
    // Group 200 exists but has no devices, so the list is empty and the earlier contents are
    // cleared.
    other.AddInstancePath(200ULL);
    other.List(numbers);
    EXPECT_TRUE(numbers.empty());
}

// Both a plain branch and a leaf with its full path are refused. The message names the node
// number, the node name and the path given.
TEST_F(SysinfoList, RejectsNodesThatAreNoInstanceLevels) {
    Names names;
    ExpectHas(KeelText([&] { Sysinfo(kStats).List(names); }),
              {"List of sysinfo node 4 \"stats\" with path []", "not an instance node"});
    ExpectHas(KeelText([&] { Sysinfo(kHostSet).List(names); }), {"node 7 \"hostSet\"", "not an instance node"});
    Numbers numbers;
    ExpectHas(KeelText([&] {
                  Sysinfo s(kName);
                  s.AddInstancePath(100ULL);
                  s.AddInstancePath(7ULL);
                  s.List(numbers);
              }),
              {"node 3 \"name\" with path [100, 7]", "not an instance node"});
}

// The number of keys must equal the number of instance ancestors. Both too few and too many fail
// before the vector is touched.
TEST_F(SysinfoList, NeedsExactlyOneKeyPerInstanceAncestor) {
    Numbers numbers = {1, 2};
    ExpectHas(KeelText([&] { Sysinfo(kDevices).List(numbers); }),
              {"node 2 \"devices\" with path []", "takes 1 instance key, 0 given"});
    ExpectHas(KeelText([&] {
                  Sysinfo s(kDevices);
                  s.AddInstancePath(100ULL);
                  s.AddInstancePath(7ULL);
                  s.List(numbers);
              }),
              {"path [100, 7]", "takes 1 instance key, 2 given"});
    ExpectHas(KeelText([&] {
                  Sysinfo s(kGroups);
                  s.AddInstancePath(100ULL);
                  s.List(numbers);
              }),
              {"node 1 \"groups\" with path [100]", "takes 0 instance keys, 1 given"});
    EXPECT_EQ(numbers, (Numbers{1, 2}));  // untouched by every failure
}

// Each key's kind must match its level, and the vector's element kind must match the listed level:
// numbers for integer levels, strings for string levels.
TEST_F(SysinfoList, NeedsKeysAndListOfTheRightKind) {
    Names names;
    Numbers numbers;
    ExpectHas(KeelText([&] {
                  Sysinfo s(kDevices);
                  s.AddInstancePath(std::string("100"));
                  s.List(numbers);
              }),
              {"path [\"100\"]", "key 0 (\"100\") is string", "level node 1 \"groups\" takes integer keys"});
    ExpectHas(KeelText([&] { Sysinfo(kGroups).List(names); }),
              {"node 1 \"groups\"", "takes integer keys; list them as numbers"});
    ExpectHas(KeelText([&] { Sysinfo(kByName).List(numbers); }),
              {"node 8 \"byName\"", "takes string keys; list them as strings"});
    ExpectHas(KeelText([&] {
                  Sysinfo s(kArg2);
                  s.AddInstancePath(5LL);
                  s.List(numbers);
              }),
              {"node 6 \"arg2\" with path [5]", "list them as strings"});
}

// Every key must name an existing instance. The error reports the index and value of the key that
// failed.
TEST_F(SysinfoList, NeedsExistingInstancesAbove) {
    Numbers numbers;
    ExpectHas(KeelText([&] {
                  Sysinfo s(kDevices);
                  s.AddInstancePath(300ULL);
                  s.List(numbers);
              }),
              {"List of sysinfo node 2 \"devices\" with path [300]",
               "key 0 (300) names no instance of node 1 \"groups\" below []"});
    // The deepest level of the chain: the missing key is the last one.
    ExpectHas(KeelText([&] {
                  Sysinfo s(kDeep);
                  // Keys 1 to 6 exist down the chain, but 9 does not, so the failure is key index
                  // 6 at lv7.
                  for (unsigned long long k : {1, 2, 3, 4, 5, 6, 9}) {
                      s.AddInstancePath(k);
                  }
                  s.List(numbers);
              }),
              {"node 19 \"deep\" with path [1, 2, 3, 4, 5, 6, 9]", "key 6 (9) names no instance of node 18 \"lv7\""});
}

}  // namespace
