// The values of simulated hosts agree with each other: usage within capacity and provisioning,
// the VMs' sums within the host's, percentages agreeing with what they are a percentage of. Rules
// over the values, for the sample host, a generated host and a host file that gives some values,
// static and in motion; a host in motion repeats for its seed and rewrites the tree it filled.
#include <gtest/gtest.h>

#include <functional>

#include "sim/EvolvingHost.h"
#include "sim/Host.h"
#include "sim/HostFile.h"
#include "sim/HostRules.h"
#include "tarnstats/KernelRecords.h"
#include "tarnstats/StatCatalogue.h"

namespace {

// Pairs a host with the label that every failure message carries. givesReserved is set for the two
// hosts built from the host file, and it turns off the reserved-memory percentage check further
// down.
struct Named {
    const char* name;
    Sim::Host host;
    bool givesReserved = false;  // the file gives the reserved memory of its own
};

// Builds five hosts for the tests below: the sample host, a generated host with 40 VMs and 24
// paths, the small host file, and the sample and file hosts moved by HostAt. The last test shows
// that HostAt(h, seed, steps) equals an EvolvingHost with that seed after that many Advance calls,
// so both moving hosts are 11 steps from seed 5.
std::vector<Named> Hosts() {
    Sim::ScaleShape shape;
    shape.vms = 40;
    shape.paths = 24;
    // Loaded once so that the "file" host and the "file in motion" host start from the same
    // values.
    const Sim::Host file = Sim::LoadHostFile(TARNSTATS_SMALL_HOST);
    return {{"sample", Sim::SampleHost()},
            {"scale", Sim::ScaleHost(shape)},
            {"file", file, true},
            {"sample in motion", Sim::HostAt(Sim::SampleHost(), 5, 11)},
            {"file in motion", Sim::HostAt(file, 5, 11), true}};
}

// Looks up the value of a stat for one instance, whose keys are given as texts; with no texts the
// host-level instance is read.
int64_t V(const Sim::Host& h, long stat, std::vector<std::string> texts = {}) { return Sim::ValueOf(h, stat, texts); }

// The sum of a VM stat over the VMs, keyed by world id or world group id.
int64_t SumVms(const Sim::Host& h, long stat, bool byGroup = false) {
    // Each VM supplies one key, its world id or its group id. For example, two VMs holding 3 and 4
    // sum to 7.
    int64_t sum = 0;
    for (const auto& vm : h.vms) sum += V(h, stat, {std::to_string(byGroup ? vm.worldGroupId : vm.worldId)});
    return sum;
}

// Every host must report no contradictions. Each instance of every stat id below statIdMax must be
// at least 0, and percent stats must be at most 100.
TEST(HostModel, EveryInstanceHasAValueInItsUnitsRange) {
    for (const auto& [name, host, givesReserved] : Hosts()) {
        // Each contradiction becomes its own failure and the checks continue, so one run lists
        // them all.
        for (const auto& c : Sim::Contradictions(host)) ADD_FAILURE() << name << ": " << c.message;
        std::size_t instances = 0;
        for (long id = 0; id < static_cast<long>(statIdMax); ++id) {
            for (const auto& inst : Sim::StatInstances(host, id)) {
                ++instances;
                const int64_t v = V(host, id, inst);
                EXPECT_GE(v, 0) << name << " stat " << id;
                if (statMetadataTab[id].unit == StatsRegistry::SR_UNIT_PERCENT) {
                    EXPECT_LE(v, 100) << name << " stat " << id;
                }
            }
        }
        // Ties the stored values to the enumeration: a stored value with no listed instance, or a
        // listed instance with no stored value, makes the two counts differ.
        EXPECT_EQ(host.values.size(), instances) << name << ": every value is given or completed, no other";
    }
}

// Stats are addressed by number; the failure messages name what each pair means. VM stats are
// keyed by world id, except disk and network usage, which are keyed by world group id.
TEST(HostModel, UsageStaysWithinCapacityAndTheVmsWithinTheHost) {
    for (const auto& [name, h, givesReserved] : Hosts()) {
        SCOPED_TRACE(name);
        for (const auto& vm : h.vms) {
            const std::string w = std::to_string(vm.worldId), g = std::to_string(vm.worldGroupId);
            EXPECT_LE(V(h, 42, {w}), V(h, 41, {w})) << "CPU usage within the entitlement";
            EXPECT_GE(V(h, 43, {w}), V(h, 42, {w})) << "demand at least the usage";
            EXPECT_LE(V(h, 64, {w}), V(h, 62, {w})) << "memory usage within what is provisioned";
            EXPECT_EQ(V(h, 50, {w}), vm.vcpus);
            int64_t disks = 0, nics = 0;
            for (const auto& d : vm.disks) disks += V(h, 7, {g, d.name});
            // A vNIC instance has two keys: the wildcard "*" and then the port number.
            for (uint64_t p : vm.vnicPorts) nics += V(h, 33, {"*", std::to_string(p)});
            EXPECT_EQ(V(h, 5, {w}), disks) << "a VM's disk throughput is its disks'";
            EXPECT_EQ(V(h, 31, {g}), nics) << "a VM's network usage is its vNICs'";
        }
        // Host stats: usage within capacity; the VMs' sum of a stat within the host's.
        for (auto [low, high] : {std::pair{46, 45}, {53, 52}, {58, 57}, {57, 56}, {67, 66}}) {
            EXPECT_LE(V(h, low), V(h, high)) << low << " <= " << high;
        }
        // Each pair is {VM stat, host stat}: the VM stat summed over all VMs must not exceed the
        // host stat.
        for (auto [vm, hostStat] : {std::pair{42, 46}, {64, 58}, {5, 3}, {69, 67}}) {
            EXPECT_LE(SumVms(h, vm), V(h, hostStat)) << vm << " <= " << hostStat;
        }
        // For each physical NIC, 28 <= 27 <= 26 must hold. Host stat 24 must equal the exact sum
        // of the NICs' stat 28, not just be at least that sum.
        int64_t pnicUsage = 0;
        for (const auto& n : h.pnics) {
            EXPECT_LE(V(h, 28, {n}), V(h, 27, {n})) << n;
            EXPECT_LE(V(h, 27, {n}), V(h, 26, {n})) << n;
            pnicUsage += V(h, 28, {n});
        }
        EXPECT_EQ(V(h, 24), pnicUsage);
    }
}

// Percentages use truncating integer division, x * 100 / y. For example, usage 37 of capacity 120
// gives 3700 / 120 = 30.
TEST(HostModel, PercentagesAgreeWithTheirAbsoluteValues) {
    for (const auto& [name, h, givesReserved] : Hosts()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(V(h, 68), V(h, 67) * 100 / V(h, 66)) << "power usagePct";
        for (const auto& a : h.adapters) EXPECT_EQ(V(h, 12, {a}), V(h, 11, {a}) * 100 / V(h, 14, {a})) << a;
        const int64_t demand = V(h, 47), usage = V(h, 46);
        // Contention is the share of demand that was not used. For example, demand 200 and usage
        // 150 give (200 - 150) * 100 / 200 = 25.
        EXPECT_EQ(V(h, 48), (demand - usage) * 100 / demand) << "host CPU contention";
        // A host file that gives its own reserved memory need not match the sum of the VMs' stat
        // 63, so the check is kept only for the other hosts.
        if (!givesReserved) {
            EXPECT_EQ(V(h, 55), SumVms(h, 63) * 100 / V(h, 56)) << "reserved memory";
        }
    }
}

// Per-interval stats are those whose metadata value type is DELTA.
bool PerInterval(long stat) { return statMetadataTab[stat].valueType == StatsRegistry::SR_VALUETYPE_DELTA; }

// Three evolving hosts share each start state: two with seed 7 and one with seed 8. Over 24 steps,
// the hosts with the same seed must match at every step, and the host with the other seed must
// differ at some step.
TEST(EvolvingHost, StepsMoveWithinTheRulesAndRepeatForTheSeed) {
    constexpr uint64_t kSteps = 24;
    for (const auto& [name, host, givesReserved] : Hosts()) {
        SCOPED_TRACE(name);
        Sim::EvolvingHost a(host, 7), again(host, 7), other(host, 8);
        bool seedsDiffer = false, countFell = false, countRose = false;
        for (uint64_t step = 1; step <= kSteps; ++step) {
            // Copied by value, so that the previous step's values are still available after
            // Advance changes a.
            const Sim::Host before = a.Current();
            const Sim::Host& now = a.Advance();
            EXPECT_EQ(now.values, again.Advance().values) << "step " << step;
            seedsDiffer = seedsDiffer || other.Advance().values != now.values;
            // Every step must change at least one value.
            EXPECT_NE(now.values, before.values) << "step " << step;
            ASSERT_EQ(now.values.size(), host.values.size()) << "the same instances at every step";
            for (const auto& c : Sim::Contradictions(now)) ADD_FAILURE() << "step " << step << ": " << c.message;
            // Values that the file gives stay at their loaded numbers through every step.
            for (const auto& key : host.given) EXPECT_EQ(now.values.at(key), host.values.at(key)) << "given stat " << key.first;
            for (const auto& [key, value] : now.values) {
                // A running total would never fall, so finding both a fall and a rise among DELTA
                // stats shows that they hold one interval's count.
                if (!PerInterval(key.first)) continue;
                countFell = countFell || value < before.values.at(key);
                countRose = countRose || value > before.values.at(key);
            }
        }
        EXPECT_TRUE(seedsDiffer);
        EXPECT_TRUE(countFell && countRose) << "per-interval counts are counts of one interval, not totals";
        // Replaying 24 steps from seed 7 in one call must reach the same values as advancing one
        // step at a time.
        EXPECT_EQ(Sim::HostAt(host, 7, kSteps).values, a.Current().values) << "a step does not depend on the way there";
    }
}

// Advance(tree) must rewrite the records of a tree that was built from the host, so that they
// match a tree freshly built from the new values. The node-hashes record must stay byte for byte
// the same.
TEST(EvolvingHost, AdvanceRewritesTheStatRecordsOfTheTree) {
    Sim::EvolvingHost host(Sim::SampleHost(), 1);
    const auto tree = Sim::BuildTree(host.Current());
    // Reads a node's whole record, outputSize bytes, at the given path.
    const auto record = [](const Sim::Tree& t, unsigned node, const Sim::Path& path) {
        std::vector<uint8_t> bytes(t.Node(node).outputSize);
        t.Get(node, path.data(), static_cast<unsigned>(path.size()), bytes.data(), static_cast<unsigned>(bytes.size()));
        return bytes;
    };
    // The host's CPU set, a VM's CPU set, a vNIC's set, and the node hashes, which stay.
    const Sim::Path vm{Sim::IntKey(host.Current().vms[2].worldId)};
    const Sim::Path vnic{Sim::IntKey(host.Current().vms[2].vnicPorts[0])};
    const std::pair<unsigned, Sim::Path> records[] = {{statIdMap[46], {}}, {statIdMap[42], vm}, {statIdMap[33], vnic}};
    // Taken before any Advance, so the final comparison is against the starting hashes.
    const auto hashes = record(*tree, StatsRegistry::KernelRecords::kNodeHashesNode, {});
    // Values move at every step, so a match with a fresh tree shows that each record was
    // rewritten, not left as it was.
    for (int step = 0; step < 3; ++step) {  // the values move at every step (the test above)
        host.Advance(*tree);
        const auto fresh = Sim::BuildTree(host.Current());
        for (const auto& [node, path] : records) EXPECT_EQ(record(*tree, node, path), record(*fresh, node, path)) << node;
    }
    EXPECT_EQ(record(*tree, StatsRegistry::KernelRecords::kNodeHashesNode, {}), hashes);
}

}  // namespace
