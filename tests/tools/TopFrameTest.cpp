// top's frame model on a generated host: the VMs in the order of each sort key, and the host
// line, checked against the simulated host's own values (read back through the library).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include "sim/SimulatedHost.h"
#include "sim/EvolvingHost.h"
#include "sim/Host.h"
#include "tools/top/TopSample.h"
#include "tools/top/TopText.h"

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

// Each VM's value is its stat's (that the VMs' sums stay within the host's is HostModelTest's).
TEST_F(TopFrame, EachKeySortsTheVmsByItsValueFromHighToLow) {
    using Tool::Top::VmValues;
    const struct {
        SortKey key;
        const char* stat;  // the VM stat the key sorts by
        bool byWorldGroup;
        Tool::Top::Value VmValues::*value;
    } cases[] = {{SortKey::Cpu, "cpu.capacity.usage@VM", false, &VmValues::cpuMhz},
                 {SortKey::Memory, "mem.capacity.usage@VM", false, &VmValues::memKb},
                 {SortKey::Disk, "disk.throughput.usage@VM", false, &VmValues::diskKbps},
                 {SortKey::Network, "net.throughput.usage@VM", true, &VmValues::netKbps}};
    for (const auto& c : cases) {
        std::vector<std::pair<int64_t, std::string>> expected;
        for (const auto& vm : host.vms) {
            expected.emplace_back(-Value(c.stat, {std::to_string(c.byWorldGroup ? vm.worldGroupId : vm.worldId)}), vm.moid);
        }
        std::sort(expected.begin(), expected.end());
        const auto frame = Frame(c.key);
        ASSERT_EQ(frame.vms.size(), expected.size()) << c.stat;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const Tool::Top::Value& value = frame.vms[i].*c.value;  // missing: -1, which no usage is
            EXPECT_EQ(std::make_pair(-value.value_or(-1), frame.vms[i].moid), expected[i]) << c.stat << " row " << i;
        }
        EXPECT_NE(expected.front().first, expected.back().first) << c.stat << ": the host does not tell the VMs apart";
    }
}

TEST_F(TopFrame, HostLineHoldsTheHostsValues) {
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
}

Tool::Top::VmValues Vm(std::string moid, std::vector<uint64_t> worlds, uint64_t group, Tool::Top::Value cpu = {}) {
    Tool::Top::VmValues vm;
    vm.moid = std::move(moid);
    vm.worldIds = std::move(worlds);
    vm.worldGroupId = group;
    vm.cpuMhz = cpu;
    return vm;
}

// The cells of a frame's header or row, split at runs of two or more blanks, the mark first.
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells{line.substr(0, 1) == " " ? "" : line.substr(0, 1)};
    const std::string rest = line.substr(std::min<std::size_t>(line.find_first_not_of(' ', 1), line.size()));
    const std::regex gap(" {2,}");
    cells.insert(cells.end(), std::sregex_token_iterator(rest.begin(), rest.end(), gap, -1), std::sregex_token_iterator());
    return cells;
}

TEST(TopFrameModel, VmsWithoutTheKeysValueComeLastAndTiesGoByMoid) {
    Tool::Top::Sample sample;
    for (const auto& [moid, cpu] : std::vector<std::pair<std::string, Tool::Top::Value>>{
             {"vm-4", std::nullopt}, {"vm-3", 10}, {"vm-2", 30}, {"vm-1", 10}, {"vm-0", std::nullopt}}) {
        sample.vms.push_back(Vm(moid, {}, 0, cpu));
    }
    std::vector<std::string> order;
    for (const auto& vm : Tool::Top::MakeFrame(sample, SortKey::Cpu).vms) order.push_back(vm.moid);
    EXPECT_EQ(order, (std::vector<std::string>{"vm-2", "vm-1", "vm-3", "vm-0", "vm-4"}));
}

// A host changing under top, sample after sample: each row is marked against the sample before by
// its whole identity, a VM that is gone leaves no row and no line, and every value is the
// sample's own (a count that went down is shown as it is, never as a difference).
TEST(TopFrameModel, RowsFollowEachVmsIdentityFromSampleToSample) {
    const struct {
        std::vector<Tool::Top::VmValues> vms;
        const char* marks;  // per VM in the order given: '.' the same, '+' new, '*' identity changed
    } steps[] = {
        {{Vm("a", {1001}, 2001), Vm("b", {1018}, 2018), Vm("c", {1035}, 2035)}, "..."},
        // b powered off and on again (a new world id); c gone, its world id now d's.
        {{Vm("a", {1001}, 2001), Vm("b", {1090}, 2018), Vm("d", {1035}, 2035)}, ".*+"},
        // a powered off (no world), its world id given to b; d moved to another world group.
        {{Vm("a", {}, 2001), Vm("b", {1001}, 2018), Vm("d", {1035}, 2099), Vm("e", {1102, 1103}, 2102)}, "***+"},
        {{Vm("e", {1102, 1103}, 2102)}, "."},
    };
    std::vector<Tool::Top::VmValues> before;
    int64_t drops = 40;
    for (std::size_t step = 0; step < std::size(steps); ++step, drops -= 7) {
        SCOPED_TRACE("step " + std::to_string(step));
        Tool::Top::Sample sample;
        sample.vms = steps[step].vms;
        for (auto& vm : sample.vms) vm.netDrops = drops;
        Tool::Top::Frame frame = Tool::Top::MakeFrame(sample, SortKey::Cpu);
        if (step > 0) Tool::Top::MarkChanges(frame.vms, before);
        const auto lines = Tool::Top::FrameLines(frame, {});
        ASSERT_EQ(lines.size(), 4 + sample.vms.size()) << "one line per VM of this sample";
        std::map<std::string, std::pair<std::string, std::string>> rows;  // moid -> mark, drops
        for (std::size_t i = 4; i < lines.size(); ++i) rows[Cells(lines[i])[1]] = {Cells(lines[i])[0], Cells(lines[i]).back()};
        ASSERT_EQ(rows.size(), sample.vms.size()) << "the rows are this sample's VMs";
        for (std::size_t v = 0; v < sample.vms.size(); ++v) {
            const char mark = steps[step].marks[v];
            EXPECT_EQ(rows[sample.vms[v].moid], std::make_pair(mark == '.' ? std::string() : std::string(1, mark), std::to_string(drops)))
                << sample.vms[v].moid;
        }
        before = frame.vms;
    }
}

// The VM rows speak the host line's units; --raw gives the kernel's numbers under headers naming
// the unit. Each VM value is also the host's here, so that the host line shows the same text.
TEST(TopFrameModel, RowsAreScaledAsTheHostLineOrRaw) {
    using namespace Tool::Top;
    Frame frame;
    frame.vms.push_back(Vm("vm-7", {7}, 8));
    const struct {
        Value VmValues::*vm;
        Value HostValues::*host;
        int64_t value;
        const char *human, *raw;  // headers
    } columns[] = {{&VmValues::cpuMhz, &HostValues::cpuMhz, 2400, "cpu", "cpu_MHz"},
                   {&VmValues::memKb, &HostValues::memKb, 10905190, "mem", "mem_kB"},
                   {&VmValues::diskKbps, &HostValues::diskKbps, 60000, "disk", "disk_kB/s"},
                   {&VmValues::diskLatencyMs, &HostValues::diskLatencyMs, 1500, "lat", "lat_ms"},
                   {&VmValues::netKbps, &HostValues::netKbps, 1900, "net", "net_kB/s"}};
    for (const auto& c : columns) frame.vms.back().*c.vm = frame.host.*c.host = c.value;
    for (const bool raw : {false, true}) {
        const auto lines = FrameLines(frame, {}, raw);
        ASSERT_EQ(lines.size(), 5u);
        const auto header = Cells(lines[3]), row = Cells(lines[4]);
        for (const auto& c : columns) {
            const auto at = std::find(header.begin(), header.end(), raw ? c.raw : c.human);
            ASSERT_NE(at, header.end()) << lines[3];
            const std::string& cell = row.at(static_cast<std::size_t>(at - header.begin()));
            if (raw) {
                EXPECT_EQ(cell, std::to_string(c.value));
            } else {
                EXPECT_NE(lines[1].find(" " + cell), std::string::npos) << cell << " is not in the host line: " << lines[1];
            }
        }
    }
}

}  // namespace
