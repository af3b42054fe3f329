// A host file that contradicts itself or the host model's rules is read with one warning line at
// the first contradiction; a file whose values fit together is read without a word, and the
// model's defaults keep every rule around the values it gives.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "sim/HostFile.h"
#include "sim/HostRules.h"

namespace {

std::string Warnings(const std::string& text) {
    std::ostringstream warnings;
    Sim::ParseHostText(text, "h.json", warnings);
    return warnings.str();
}

// A VM with two disks, two vNICs and a LUN, and `values` of its own.
std::string WithVm(const std::string& values, const std::string& top = "") {
    return R"({"version": 1, "luns": ["l0"], "adapters": ["hba1"], "paths": ["hba1:C0:T0:L0"],)" + top +
           R"( "vms": [{"moid": "a", "worldId": 1, "worldGroupId": 2, "vcpus": 2, "vnics": [7, 8], "luns": ["l0"],
               "disks": [{"handle": 1, "name": "d0"}, {"handle": 2, "name": "d1"}], "values": {)" + values + "}}]}";
}

// `text` with the first `from` replaced by `to`.
std::string Sub(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

const char* const kTopLun = R"("luns": ["l0"], "adapters")";
const char* const kLunGiven = R"("luns": [{"name": "l0", "values": {"disk.scsiReservationConflicts": 0}}], "adapters")";

TEST(HostRules, EachContradictionWarnsOnceAtItsValue) {
    const struct {
        std::string text, warning;
    } cases[] = {
        {R"({"version": 1, "host": {"values": {"mem.capacity.usage": 4194304, "mem.capacity.provisioned": 1048576}}})",
         "h.json:1:58: /host/values/mem.capacity.usage: warning: the host's mem.capacity.usage (4194304) is above the "
         "host's mem.capacity.usable (1048576)"},
        {R"({"version": 1, "host": {"values": {"power.capacity.usage": 500, "power.capacity.usable": 100}}})",
         "h.json:1:60: /host/values/power.capacity.usage: warning: the host's power.capacity.usage (500) is above the "
         "host's power.capacity.usable (100)"},
        {R"({"version": 1, "adapters": ["hba0"], "paths": ["hba0:C0:T0:L0", "hba9:C0:T0:L0"]})",
         "h.json:1:65: /paths/1: warning: storage path \"hba9:C0:T0:L0\" names no listed storage adapter (\"hba9\")"},
        {R"({"version": 1, "adapters": [{"name": "hba0", "values": {"storageAdapter.outstandingIOs": 266}}]})",
         "h.json:1:90: /adapters/0/values/storageAdapter.outstandingIOs: warning: adapter \"hba0\"'s "
         "storageAdapter.outstandingIOs (266) is not 0 though it has no storage paths"},
        {WithVm(R"("cpu.corecount.provisioned": 3)"),
         "h.json:2:125: /vms/0/values/cpu.corecount.provisioned: warning: the VM's cpu.corecount.provisioned (3) is not its "
         "vCPU count (2)"},
        {Sub(WithVm(R"("net.throughput.contention": 0)"), "[7, 8]", R"([7, {"port": 8, "values": {"net.throughput.contention": 4}}])"),
         "h.json:2:125: /vms/0/values/net.throughput.contention: warning: the VM's net.throughput.contention (0) is not the "
         "sum of its vNICs' net.throughput.contention (4 in all)"},
        {R"({"version": 1, "adapters": [{"name": "h", "values": {"storageAdapter.outstandingIOs": 50, "storageAdapter.OIOsPct": 90}}],
            "paths": ["h:0"]})",
         "h.json:1:117: /adapters/0/values/storageAdapter.OIOsPct: warning: adapter \"h\"'s storageAdapter.OIOsPct (90) is "
         "not its storageAdapter.outstandingIOs (50) x 100 / its storageAdapter.queueDepth (1024)"},
        {Sub(Sub(WithVm(""), kTopLun, kLunGiven), R"(8], "luns": ["l0"])",
             R"(8], "luns": [{"name": "l0", "values": {"disk.scsiReservationConflicts": 5}}])"),
         "h.json:1:292: /vms/0/luns/0/values/disk.scsiReservationConflicts: warning: the VMs' disk.scsiReservationConflicts on it "
         "(5) is above LUN \"l0\"'s disk.scsiReservationConflicts (0)"},
        // A CPU usage beyond anything a host has: one warning for the value, none for what
        // follows from it; another value's contradiction still has its line.
        {WithVm(R"("cpu.capacity.usage": 5000000000000, "mem.capacity.entitlement": 16777216, "mem.capacity.provisioned": 8388608)"),
         "h.json:2:118: /vms/0/values/cpu.capacity.usage: warning: 5000000000000 megaHertz is above the host model's limit "
         "of 1099511627776\n"
         "h.json:2:161: /vms/0/values/mem.capacity.entitlement: warning: the VM's mem.capacity.entitlement (16777216) is "
         "above its mem.capacity.provisioned (8388608)"},
        // Several: the first in the file, and how many more.
        {R"({"version": 1, "host": {"values": {"power.capacity.usable": 100, "power.capacity.usage": 500,
            "mem.capacity.usage": 4194304, "mem.capacity.provisioned": 1048576}}, "paths": ["x"]})",
         "h.json:1:90: /host/values/power.capacity.usage: warning: the host's power.capacity.usage (500) is above the "
         "host's power.capacity.usable (100) (and 2 more contradictions)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Warnings(c.text), c.warning + "\n") << c.text;
}

TEST(HostRules, ValuesThatFitTogetherGiveNoWarningAndTheDefaultsFollowThem) {
    const std::string quiet[] = {
        WithVm(R"("cpu.capacity.usage": 4500)"),  // above 2 vCPUs' default entitlement: the entitlement follows
        WithVm(R"("cpu.capacity.demand": 300)"),  // below the default usage: the usage follows
        WithVm(R"("mem.capacity.usage": 20971520, "mem.capacity.entitlement": 10485760)"),
        WithVm(R"("disk.throughput.usage": 1000, "net.throughput.usage": 10, "net.throughput.contention": 0)"),
        WithVm(R"("power.capacity.usage": 80)", R"( "host": {"values": {"cpu.capacity.usage": 90000}},)"),
        WithVm("", R"( "host": {"values": {"disk.throughput.usage": 500000, "mem.capacity.usage": 900000000, "power.capacity.usage": 5000,
                     "cpu.corecount.usage": 2}},)"),
        Sub(WithVm(""), R"(["hba1"])", R"([{"name": "hba1", "values": {"storageAdapter.throughput.usag": 100000,
                                        "storageAdapter.outstandingIOs": 2000}}])"),
        Sub(WithVm(""), kTopLun, kLunGiven),
        R"({"version": 1, "pnics": [{"name": "n", "values": {"net.throughput.usage": 20000000}}, {"name": "m", "values": {"net.throughput.usable": 9000000}}]})",
    };
    for (const auto& text : quiet) {
        std::ostringstream warnings;
        const Sim::Host host = Sim::ParseHostText(text, "h.json", warnings);
        EXPECT_EQ(warnings.str(), "") << text;
        for (const auto& c : Sim::Contradictions(host)) ADD_FAILURE() << c.message << " in " << text;
    }
}

}  // namespace
