// A host that changes while it is read: the churn model's own rules, what the client layer and the
// library make of each kind of change (checked against the simulator's ground truth at that step),
// and the library reading a tree whose versions are swapped under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "LogCapture.h"
#include "Results.h"
#include "client/Requests.h"
#include "client/StatNames.h"
#include "sim/SimulatedHost.h"
#include "sim/StatIds.h"
#include "tarnstats/StatCatalogue.h"
#include "tarnstats/SysinfoSchema.h"

namespace {

using TestSupport::Result;
using TestSupport::Strings;

// Instances by level: a world id; VM, port; world group, disk; path.
constexpr long kVmCpuUsage = Sim::kCpuCapacityUsageVm;
constexpr long kVnicUsage = Sim::kNetThroughputUsageVNic;
constexpr long kVdiskUsage = Sim::kVirtualDiskThroughputUsageVDisk;
constexpr long kPathUsage = Sim::kStoragePathThroughputUsageStoragePath;
// The library's message for a stat set record it cannot read, before the kernel's reason.
constexpr const char* kStatSetFailure = "failed to get kel stat set: ";

Sim::ChurnSettings Quiet(unsigned lag) {
    Sim::ChurnSettings s;
    s.options.rates = Sim::ChurnRates{}.Scaled(0);
    s.options.rates.reuse = 0;
    s.options.agentLag = lag;
    return s;
}

std::vector<Result> Read(long statId, const Strings& instances) {
    return TestSupport::ValuesOf(*TestSupport::NewStats(), {{statId, instances}});
}

// The deepest instance node of a stat: the one a wildcard at its last level lists.
unsigned LastLevelNode(long statId) {
    unsigned at = statIdMap[statId];
    while (at != 0 && !kelNodesLookupTab[at].isInstance) at = static_cast<unsigned>(kelNodesLookupTab[at].parent);
    return at;
}

// The VM of `host` (the simulator's or the client layer's) with `moid`, or null.
template <class Host>
auto Named(const Host& host, const std::string& moid) -> decltype(&host.vms[0]) {
    auto it = std::find_if(host.vms.begin(), host.vms.end(), [&](const auto& vm) { return vm.moid == moid; });
    return it == host.vms.end() ? nullptr : &*it;
}

TEST(Churn, DrawsReproduciblyAndReusesWorldIdsOnlyWithNewWorldGroups) {
    Sim::ChurnOptions options;
    options.seed = 7;
    options.rates = Sim::ChurnRates{}.Scaled(20);
    auto run = [&] {
        Sim::ChurningHost churn(Sim::SampleHost(), options);
        std::map<uint64_t, std::string> worldOwner;  // every world id ever seen -> its last VM
        std::set<uint64_t> groups;
        std::vector<std::string> events;
        std::set<std::string> kinds;
        for (int step = 0; step < 300; ++step) {
            for (const auto& vm : churn.Current().vms) {
                const bool newGroup = groups.insert(vm.worldGroupId).second;
                const auto owner = worldOwner.find(vm.worldId);
                if (owner != worldOwner.end() && owner->second != vm.moid) {
                    EXPECT_TRUE(newGroup) << "world " << vm.worldId << " reused";
                }
                worldOwner[vm.worldId] = vm.moid;
            }
            EXPECT_NO_THROW(Sim::BuildTree(churn.Current())) << "step " << step;
            churn.Advance();
            for (const auto& e : churn.Events()) {
                events.push_back(std::string(Sim::KindName(e.kind)) + " " + e.object);
                kinds.insert(Sim::KindName(e.kind));
            }
        }
        EXPECT_EQ(kinds.size(), 10u) << "every kind of change happens";
        return events;
    };
    EXPECT_EQ(run(), run());
}

// One kind of change each, made between two steps, then read through the client layer (with the
// simulated agent's lagging inventory) and the library, against the simulator's truth.
TEST(Churn, EachKindOfChangeIsReadAsTheHostHoldsIt) {
    Sim::SimulatedHost host(Sim::SampleHost(), "", {}, Quiet(2));
    const Sim::Host start = host.Truth();
    const Sim::Vm a = start.vms[0], b = start.vms[1];
    const std::string world = std::to_string(a.worldId);
    std::string refusal;

    // Power cycle with world id reuse: b takes a's world id a step after a powers off.
    host.Ask([&](Sim::ChurningHost& c) { c.PowerOff(a.moid); c.PowerOff(b.moid); });
    host.Step();
    host.Ask([&](Sim::ChurningHost& c) { c.PowerOn(b.moid, a.worldId); });
    host.Step();
    Sim::Host truth = host.Truth();
    const Sim::Vm* reused = Named(truth, b.moid);
    ASSERT_NE(reused, nullptr);
    ASSERT_EQ(reused->worldId, a.worldId);
    // The agent still names a with its old world and b with its: neither is credited anything.
    Client::HostObjects objects = host.ObjectsNow(refusal, Client::Listing::Everything);
    EXPECT_EQ(Named(objects, a.moid), nullptr);
    EXPECT_EQ(Named(objects, b.moid), nullptr);
    EXPECT_EQ(Read(kVmCpuUsage, {world}), (std::vector<Result>{{kVmCpuUsage, {world}, Sim::ValueOf(truth, kVmCpuUsage, {world})}}));
    // Once the agent catches up, the world is b's.
    host.Step();
    host.Step();
    objects = host.ObjectsNow(refusal, Client::Listing::Everything);
    ASSERT_NE(Named(objects, b.moid), nullptr);
    EXPECT_EQ(Named(objects, b.moid)->worldIds, std::vector<uint64_t>{a.worldId});
    EXPECT_EQ(Named(objects, b.moid)->worldGroupId, reused->worldGroupId);
    EXPECT_EQ(Named(objects, a.moid), nullptr);
    EXPECT_TRUE(refusal.empty()) << refusal;

    // A vNIC reconnects: its new port belongs to no VM until the agent writes it.
    const Sim::Vm c = start.vms[2];
    host.Ask([&](Sim::ChurningHost& churn) { churn.ReconnectVnic(c.vnicPorts[0]); });
    host.Step();
    truth = host.Truth();
    const uint64_t port = Named(truth, c.moid)->vnicPorts[0];
    ASSERT_NE(port, c.vnicPorts[0]);
    objects = host.ObjectsNow(refusal, Client::Listing::Everything);
    EXPECT_EQ(Client::VmOwningPort(objects, port), nullptr);
    EXPECT_EQ(Client::VmOwningPort(objects, c.vnicPorts[0]), nullptr) << "a port the kernel no longer lists";
    Plinth::RefVector<StatsRegistry::StatDef> defs;
    TestSupport::NewStats()->GetStatsList(defs);
    for (const auto& r : Client::LibraryRequests(Client::StatNames(defs), objects, {kVnicUsage, {c.moid, "*"}})) {
        EXPECT_NE(r.instances[1], std::to_string(port)) << "a port credited to the VM on a guess";
    }
    host.Step();
    host.Step();
    objects = host.ObjectsNow(refusal, Client::Listing::Everything);
    ASSERT_NE(Client::VmOwningPort(objects, port), nullptr);
    EXPECT_EQ(Client::VmOwningPort(objects, port)->moid, c.moid);
}

// A change between a listing and the read of what it listed: the library logs the failed read,
// drops that instance and reads every other one as the new version holds it.
TEST(Churn, AChangeBetweenAListingAndItsReadDropsOnlyWhatVanished) {
    struct Case {
        const char* name;
        long statId;
        std::function<Strings(const Sim::Host&)> request;
        std::function<void(Sim::ChurningHost&, const Sim::Host&)> change;
        std::function<Strings(const Sim::Host&)> gone;  // the instance texts that vanish
    } cases[] = {
        {"disk removed", kVdiskUsage, [](const Sim::Host& h) { return Strings{std::to_string(h.vms[2].worldGroupId), "*"}; },
         [](Sim::ChurningHost& c, const Sim::Host& h) { c.RemoveDisk(h.vms[2].moid, h.vms[2].disks[1].name); },
         [](const Sim::Host& h) { return Strings{std::to_string(h.vms[2].worldGroupId), h.vms[2].disks[1].name}; }},
        {"path died", kPathUsage, [](const Sim::Host&) { return Strings{"*"}; },
         [](Sim::ChurningHost& c, const Sim::Host& h) { c.KillPath(h.paths[1]); },
         [](const Sim::Host& h) { return Strings{h.paths[1]}; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Sim::SimulatedHost host(Sim::SampleHost(), "", {}, Quiet(0));
        const Sim::Host before = host.Truth();
        host.Ask([&](Sim::ChurningHost& c) { k.change(c, before); });
        host.Versions()->ChangeAfter(Sim::Op::List, LastLevelNode(k.statId), 1, [&] { host.Step(); });
        TestSupport::LogCapture log(8);
        const std::vector<Result> got = Read(k.statId, k.request(before));
        const Sim::Host after = host.Truth();
        ASSERT_EQ(host.StepCount(), 1u) << "the change landed mid-read";
        const auto logged = log.Texts();  // the walk's trace too, were it written with its level closed
        ASSERT_EQ(logged.size(), 1u) << "the failed read is logged, once";
        EXPECT_EQ(logged[0].rfind(kStatSetFailure, 0), 0u) << logged[0];
        std::vector<Result> want;
        for (const auto& texts : Sim::StatInstances(before, k.statId)) {
            const Strings asked = k.request(before);
            bool match = true;
            for (size_t i = 0; i < asked.size(); ++i) match = match && (asked[i] == "*" || asked[i] == texts[i]);
            if (match && texts != k.gone(before)) want.push_back({k.statId, texts, Sim::ValueOf(after, k.statId, texts)});
        }
        EXPECT_EQ(got, want);
    }
}

// Readers of a tree whose versions a writer swaps: every answer is one version's, whole.
TEST(SimTreeConcurrency, LibraryReadersOfAChurningHostGetOneVersionsValues) {
    Sim::ChurnSettings settings;
    settings.options.seed = 3;
    settings.options.rates = Sim::ChurnRates{}.Scaled(10);
    Sim::SimulatedHost host(Sim::SampleHost(), "", {}, settings);
    constexpr int kSteps = 40;
    std::vector<Sim::Host> truths{host.Truth()};
    std::atomic<bool> done{false};
    TestSupport::LogCapture log(8);
    std::vector<std::vector<Result>> seen(3);
    auto reader = [&](std::vector<Result>& into) {
        while (!done.load() && into.size() < 20000) {
            for (auto& r : Read(kPathUsage, {"*"})) into.push_back(std::move(r));
        }
    };
    std::vector<std::thread> readers;
    for (auto& into : seen) readers.emplace_back(reader, std::ref(into));
    for (int step = 0; step < kSteps; ++step) {
        host.Step();
        truths.push_back(host.Truth());
    }
    done = true;
    for (auto& t : readers) t.join();
    size_t reads = 0;
    for (const auto& into : seen) {
        for (const auto& r : into) {
            ++reads;
            const bool some = std::any_of(truths.begin(), truths.end(), [&](const Sim::Host& h) {
                return std::count(h.paths.begin(), h.paths.end(), r.instances[0]) && Sim::ValueOf(h, kPathUsage, r.instances) == r.value;
            });
            EXPECT_TRUE(some) << r.instances[0] << " = " << r.value << " is no version's value";
        }
    }
    EXPECT_GT(reads, 0u);
    for (const auto& text : log.Texts(8)) EXPECT_EQ(text.rfind(kStatSetFailure, 0), 0u) << text;
}

}  // namespace
