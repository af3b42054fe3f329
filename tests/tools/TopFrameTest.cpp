// top's frame model on a generated host: the VMs in the order of each sort key, and the host
// line, checked against the simulated host's own values (read back through the library).
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/SimulatedHost.h"
#include "sim/EvolvingHost.h"
#include "sim/Host.h"
#include "tools/top/TopSample.h"

namespace {

using Tool::Top::SortKey;

class TopFrame : public ::testing::Test {
protected:
    static Client::StatNames Names(StatsRegistry::KELStats& stats) {
        Plinth::RefVector<StatsRegistry::StatDef> defs;
        stats.GetStatsList(defs);
        return Client::StatNames(std::move(defs));
    }
    Tool::Top::Frame Frame(SortKey key) {
        std::string refusal;
        return Tool::Top::MakeFrame(Tool::Top::Collect(names, *stats, simulated.Objects(refusal)), key);
    }
    int64_t Value(const char* stat, const std::vector<std::string>& instances) const {
        return Sim::ValueOf(host, names.Resolve(stat), instances);
    }

    // Moved a few steps, so that the VMs' values differ.
    const Sim::Host host = Sim::HostAt(Sim::ScaleHost({12, 2, 2, 2, 8, 2, 8, 2}), 5, 3);
    Sim::SimulatedHost simulated{host, ""};
    Plinth::Ref<StatsRegistry::KELStats> stats = [] {
        Plinth::Ref<StatsRegistry::KELStats> s;
        StatsRegistry::KELStatsFactory::GetKELStats(s);
        return s;
    }();
    const Client::StatNames names = Names(*stats);
};

TEST_F(TopFrame, EachKeySortsTheVmsByItsValueFromHighToLow) {
    const struct {
        SortKey key;
        const char* stat;  // the VM stat the key sorts by
        bool byWorldGroup;
    } cases[] = {{SortKey::Cpu, "cpu.capacity.usage@VM", false},
                 {SortKey::Memory, "mem.capacity.usage@VM", false},
                 {SortKey::Disk, "disk.throughput.usage@VM", false},
                 {SortKey::Network, "net.throughput.usage@VM", true}};
    for (const auto& c : cases) {
        std::vector<std::pair<int64_t, std::string>> expected;
        for (const auto& vm : host.vms) {
            expected.emplace_back(-Value(c.stat, {std::to_string(c.byWorldGroup ? vm.worldGroupId : vm.worldId)}), vm.moid);
        }
        std::sort(expected.begin(), expected.end());
        const auto frame = Frame(c.key);
        ASSERT_EQ(frame.vms.size(), expected.size()) << c.stat;
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(frame.vms[i].moid, expected[i].second) << c.stat << " row " << i;
        EXPECT_NE(expected.front().first, expected.back().first) << c.stat << ": the host does not tell the VMs apart";
    }
}

TEST_F(TopFrame, HostLineHoldsTheHostsValuesAndTheVmsSumsStayWithin) {
    const auto frame = Frame(SortKey::Cpu);
    const auto& h = frame.host;
    const struct {
        const char* stat;
        Tool::Top::Value value;
    } cases[] = {{"cpu.capacity.usage@host", h.cpuMhz},           {"cpu.capacity.provisioned@host", h.cpuProvisionedMhz},
                 {"cpu.capacity.contention@host", h.cpuContentionPct}, {"mem.capacity.usage@host", h.memKb},
                 {"mem.capacity.usable@host", h.memUsableKb},       {"disk.throughput.usage@host", h.diskKbps},
                 {"disk.throughput.contention@host", h.diskLatencyMs}, {"net.throughput.usage@host", h.netKbps},
                 {"net.throughput.contention@host", h.netDrops}};
    for (const auto& c : cases) EXPECT_EQ(c.value, Value(c.stat, {})) << c.stat;
    int64_t cpu = 0, mem = 0, net = 0;
    for (const auto& vm : frame.vms) {
        cpu += vm.cpuMhz.value_or(-1);
        mem += vm.memKb.value_or(-1);
        net += vm.netKbps.value_or(-1);
        EXPECT_LE(vm.memKb.value_or(-1), vm.memProvisionedKb.value_or(-1)) << vm.moid;
    }
    EXPECT_LE(cpu, h.cpuMhz.value_or(-1));
    EXPECT_LE(mem, h.memKb.value_or(-1));
    EXPECT_LE(net, h.netKbps.value_or(-1));
}

TEST(TopFrameModel, VmsWithoutTheKeysValueComeLastAndTiesGoByMoid) {
    Tool::Top::Sample sample;
    for (const auto& [moid, cpu] : std::vector<std::pair<std::string, Tool::Top::Value>>{
             {"vm-4", std::nullopt}, {"vm-3", 10}, {"vm-2", 30}, {"vm-1", 10}, {"vm-0", std::nullopt}}) {
        sample.vms.push_back({moid, "", cpu, {}, {}, {}, {}, {}, {}, {}});
    }
    std::vector<std::string> order;
    for (const auto& vm : Tool::Top::MakeFrame(sample, SortKey::Cpu).vms) order.push_back(vm.moid);
    EXPECT_EQ(order, (std::vector<std::string>{"vm-2", "vm-1", "vm-3", "vm-0", "vm-4"}));
}

}  // namespace
