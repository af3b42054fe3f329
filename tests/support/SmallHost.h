// Test helpers for tables of edge cases on a small host: the host, a stats fixture over it, the
// kernel's own failure text for a path, and messages as the library writes them.
#pragma once

#include <string>
#include <vector>

#include "Keel/KeelException.h"
#include "LogCapture.h"
#include "Results.h"
#include "StatsFixture.h"
#include "TarnCtl/Sysinfo.h"
#include "idmap/KELIdMapper.h"
#include "sim/Host.h"
#include "sim/Tree.h"

namespace TestSupport {

// Two VMs, each with its LUN, disks and a vNIC; one of everything else.
//   moid-a (alpha): world 1001, group 2001, port 50331649, disks 8193 alpha-disk0 and 8195 alpha-disk1, lun.a
//   moid-b (beta): world 1018, group 2018, port 50331650, disk 8257 beta-disk0, lun.b
inline Sim::Host SmallHost() {
    return {{{"moid-a", "alpha", 1001, 2001, 1, {50331649}, {{8193, "alpha-disk0"}, {8195, "alpha-disk1"}}, {"lun.a"}},
             {"moid-b", "beta", 1018, 2018, 1, {50331650}, {{8257, "beta-disk0"}}, {"lun.b"}}},
            {"lun.a", "lun.b"}, {"hba0"}, {"hba0:C0:T0:L0"}, {"nic0"}, {}, {}};
}

// The stats fixture over SmallHost(); the id mapper's logger (made once per process, on first use)
// is made before the test. R gives a result with the host's value.
class SmallHostStats : public StatsFixture {
protected:
    void SetUp() override {
        StatsFixture::SetUp();
        Install(SmallHost());
        StatsRegistry::KELIdMapper warmUp;
    }
    int64_t V(long statId, const Strings& instances) const { return Sim::ValueOf(host, statId, instances); }
    Result R(long statId, const Strings& instances) const { return {statId, instances, V(statId, instances)}; }
};

// The kernel's text for a failing read of `node` at `path` (or string listing) on the installed
// tree; "(did not fail)" when it does not fail.
inline std::string KernelText(unsigned node, const Sim::Path& path, bool list = false) {
    std::vector<std::string> names;
    std::vector<uint8_t> buffer(Sim::SchemaNodes()[node].outputSize);
    try {
        TarnCtl::Util::Sysinfo accessor(node);
        for (const Sim::Key& k : path) {
            if (k.isInteger) accessor.AddInstancePath(static_cast<unsigned long long>(k.number));
            else accessor.AddInstancePath(k.text);
        }
        if (list) accessor.List(names);
        else accessor.Get(buffer.data(), static_cast<unsigned>(buffer.size()));
    } catch (const Keel::Lib::KeelException& e) {
        return e.GetMessage(0);
    }
    return "(did not fail)";
}

inline LogEntry Stats(const std::string& text) { return {"KELStatsImpl", 8, text}; }
inline LogEntry Trace(const std::string& text) { return {"KELStatsImpl", 64, text}; }
inline LogEntry Mapper(const std::string& text) { return {"KELIdMapper", 8, text}; }

}  // namespace TestSupport
