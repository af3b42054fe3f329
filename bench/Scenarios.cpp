/*
 * Builds the benchmark hosts and the request lists run against them. HostFixture builds a host and
 * its sysinfo tree the first time a VM count is asked for, and keeps both in a function-local map
 * for the rest of the process. Each request builder walks every stat id below statIdMax and reads
 * the stat's attribute levels from the KELStats level table or from Sim::LevelKinds. It then
 * appends one newly allocated StatInstance, with its instance texts, per request.
 */
#include "bench/Scenarios.h"

#include <map>
#include <utility>
#include <vector>

#include "tarnstats/KELStats.h"
#include "tarnstats/StatCatalogue.h"

namespace Bench {
namespace {

using Sim::LevelKind;
using Strings = std::vector<std::string>;

Sim::ScaleShape ShapeOf(unsigned vms) {
    Sim::ScaleShape shape;
    shape.vms = vms;
    shape.vcpusPerVm = 2;
    shape.disksPerVm = 4;
    shape.vnicsPerVm = 2;
    shape.luns = 256;
    shape.adapters = 16;
    shape.paths = 512;
    shape.pnics = 16;
    return shape;
}

// Number of attribute levels of a stat, taken from its entry in the KELStats level table; 0 marks
// a host-wide stat.
size_t LevelCount(long statId) { return StatsRegistry::KELStats::_sStatAttrIdMapType[static_cast<size_t>(statId)].size(); }

}  // namespace

const Fixture& HostFixture(unsigned vms) {
    static std::map<unsigned, std::unique_ptr<Fixture>> built;
    // operator[] inserts an empty slot on the first call for a VM count, so the null check below
    // decides whether to build. The slot is set only after host and tree are both built, so a
    // throwing BuildTree leaves it empty and a later call tries again.
    auto& slot = built[vms];
    if (!slot) {
        auto fixture = std::make_unique<Fixture>();
        fixture->host = vms == 0 ? Sim::SampleHost() : Sim::ScaleHost(ShapeOf(vms));
        fixture->tree = Sim::BuildTree(fixture->host);
        slot = std::move(fixture);
    }
    return *slot;
}

Requests HostWideRequests() {
    Requests requests;
    for (long id = 0; id < static_cast<long>(statIdMax); ++id) {
        if (LevelCount(id) == 0) requests.Append(new StatsRegistry::StatInstance(id, {}));
    }
    return requests;
}

Requests OneVmRequests(const Sim::Host& host, size_t vmIndex) {
    const Sim::Vm& vm = host.vms[vmIndex];
    Requests requests;
    for (long id = 0; id < static_cast<long>(statIdMax); ++id) {
        const std::vector<LevelKind> kinds = Sim::LevelKinds(id);
        if (kinds.empty()) continue;
        Strings texts(kinds.size(), "*");
        switch (kinds[0]) {
            case LevelKind::WorldId: texts[0] = std::to_string(vm.worldId); break;
            case LevelKind::WorldGroupId: texts[0] = std::to_string(vm.worldGroupId); break;
            case LevelKind::VmMoid: texts[0] = vm.moid; break;
            // This continue belongs to the for loop: a stat whose first level does not identify a
            // VM gets no request.
            default: continue;  // not a VM's stat
        }
        // One request per vNIC port: a VM with two ports yields two requests for each such stat,
        // with the port id at level 1.
        if (kinds.size() > 1 && kinds[1] == LevelKind::VnicPort) {
            for (uint64_t port : vm.vnicPorts) {
                texts[1] = std::to_string(port);
                requests.Append(new StatsRegistry::StatInstance(id, texts));
            }
            continue;
        }
        requests.Append(new StatsRegistry::StatInstance(id, texts));
    }
    return requests;
}

Requests FullScrapeRequests(const Sim::Host& host) {
    Requests requests;
    // A host with no VMs leaves its moid levels at "*".
    const std::string moid = host.vms.empty() ? std::string("*") : host.vms[0].moid;
    for (long id = 0; id < static_cast<long>(statIdMax); ++id) {
        Strings texts(LevelCount(id), "*");
        for (unsigned level = 0; level < texts.size(); ++level) {
            if (StatsRegistry::KELStats::IsVmMoid(static_cast<unsigned>(StatsRegistry::KELStats::GetIdMapType(id, level)))) {
                texts[level] = moid;
            }
        }
        requests.Append(new StatsRegistry::StatInstance(id, std::move(texts)));
    }
    return requests;
}

Requests NamedDiskRequests(const Sim::Host& host) {
    std::vector<long> diskStats;
    for (long id = 0; id < static_cast<long>(statIdMax); ++id) {
        // Exact match: only stats with exactly these two levels, world group id then disk handle.
        if (Sim::LevelKinds(id) == std::vector<LevelKind>{LevelKind::WorldGroupId, LevelKind::DiskHandle}) {
            diskStats.push_back(id);
        }
    }
    Requests requests;
    for (const Sim::Vm& vm : host.vms) {
        for (const Sim::Disk& disk : vm.disks) {
            for (long id : diskStats) {
                requests.Append(new StatsRegistry::StatInstance(id, {std::to_string(vm.worldGroupId), disk.name}));
            }
        }
    }
    return requests;
}

}  // namespace Bench
