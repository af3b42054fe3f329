/*
 * Reads every VM and host stat in one library call, then fills a row per VM of the host's
 * inventory and the host's own values. Collect resolves stat ids in table order, VM fields first
 * and host fields after; Read keys the values by stat id and first instance text, and the fill
 * loops index that same id vector, so the tables' order and the index offset must stay in step.
 */
#include "tools/top/TopSample.h"

#include <algorithm>
#include <iterator>
#include <map>

#include "client/Requests.h"

namespace Tool::Top {
namespace {

// How a VM's value is made of those of its worlds.
enum class Join { Sum, Max };

// One VM column: the stat read, the member filled, how several worlds' values combine, and whether
// instances are world group ids rather than world ids.
struct Field {
    const char* stat;  // name@objectType
    Value VmValues::*vm;
    Join join;
    bool byWorldGroup;  // keyed by world group id, not by world id
};

constexpr Field kVmFields[] = {
    {"cpu.capacity.usage@VM", &VmValues::cpuMhz, Join::Sum, false},
    {"cpu.capacity.contention@VM", &VmValues::cpuContentionPct, Join::Max, false},
    {"mem.capacity.usage@VM", &VmValues::memKb, Join::Sum, false},
    {"mem.capacity.provisioned@VM", &VmValues::memProvisionedKb, Join::Sum, false},
    {"disk.throughput.usage@VM", &VmValues::diskKbps, Join::Sum, false},
    {"disk.throughput.contention@VM", &VmValues::diskLatencyMs, Join::Max, false},
    {"net.throughput.usage@VM", &VmValues::netKbps, Join::Sum, true},
    {"net.throughput.contention@VM", &VmValues::netDrops, Join::Sum, true},
};

constexpr std::pair<const char*, Value HostValues::*> kHostFields[] = {
    {"cpu.capacity.usage@host", &HostValues::cpuMhz},
    {"cpu.capacity.provisioned@host", &HostValues::cpuProvisionedMhz},
    {"cpu.capacity.contention@host", &HostValues::cpuContentionPct},
    {"mem.capacity.usage@host", &HostValues::memKb},
    {"mem.capacity.usable@host", &HostValues::memUsableKb},
    {"disk.throughput.usage@host", &HostValues::diskKbps},
    {"disk.throughput.contention@host", &HostValues::diskLatencyMs},
    {"net.throughput.usage@host", &HostValues::netKbps},
    {"net.throughput.contention@host", &HostValues::netDrops},
};

// Every value of the stats asked, by stat id and first instance text ("" for the host's).
using Values = std::map<std::pair<long, std::string>, int64_t>;

// Each stat is asked for with "*" in every attribute, so one request covers all its instances;
// LibraryRequests may turn it into several. An empty request list skips the library call and gives
// no values.
Values Read(const Client::StatNames& statNames, StatsRegistry::KELStats& stats, const Client::HostObjects& host,
            const std::vector<long>& ids) {
    Plinth::RefVector<StatsRegistry::StatInstance> asked;
    for (long id : ids) {
        const Client::Request all{id, std::vector<std::string>(statNames.Def(id).attributes.size(), "*")};
        for (const auto& r : Client::LibraryRequests(statNames, host, all)) {
            asked.Append(new StatsRegistry::StatInstance(r.statId, r.instances));
        }
    }
    Plinth::RefVector<StatsRegistry::StatInstanceValue> results;
    if (!asked.empty()) stats.GetStatValues(asked, results);
    Values values;
    for (const auto& v : results) {
        // A null result or one without its instance is skipped, leaving that value empty.
        if (!v || !v->statInstance) continue;
        const auto& instances = v->statInstance->attrInstances;
        // Only the first instance text is kept, so a value is found by the world id, world group
        // id or "" it was read under; a later result with the same key overwrites an earlier one.
        values[{v->statInstance->statId, instances.empty() ? std::string() : instances[0]}] = v->value;
    }
    return values;
}

Value Find(const Values& values, long id, const std::string& instance) {
    const auto it = values.find({id, instance});
    return it == values.end() ? Value() : Value(it->second);
}

Value Joined(const Value& a, const Value& b, Join join) {
    // An empty side yields the other, so a world without a value does not empty the VM's: Sum of
    // 300 and none is 300; Max of 4 and 7 is 7.
    if (!a || !b) return a ? a : b;
    return join == Join::Sum ? *a + *b : std::max(*a, *b);
}

}  // namespace

Sample Collect(const Client::StatNames& statNames, StatsRegistry::KELStats& stats, const Client::HostObjects& host) {
    std::vector<long> ids;
    for (const auto& f : kVmFields) ids.push_back(statNames.Resolve(f.stat));
    for (const auto& f : kHostFields) ids.push_back(statNames.Resolve(f.first));
    const Values values = Read(statNames, stats, host, ids);

    Sample sample;
    for (const auto& vm : host.vms) {
        VmValues row;
        row.moid = vm.moid;
        row.name = vm.name;
        row.worldIds = vm.worldIds;
        // Sorted so MarkChanges compares world id lists regardless of the host's order.
        std::sort(row.worldIds.begin(), row.worldIds.end());
        row.worldGroupId = vm.worldGroupId;
        for (std::size_t f = 0; f < std::size(kVmFields); ++f) {
            const Field& field = kVmFields[f];
            if (field.byWorldGroup) {
                row.*field.vm = Find(values, ids[f], std::to_string(vm.worldGroupId));
                continue;
            }
            // With no world ids the loop never runs and the value stays empty.
            for (uint64_t world : vm.worldIds) {
                row.*field.vm = Joined(row.*field.vm, Find(values, ids[f], std::to_string(world)), field.join);
            }
        }
        sample.vms.push_back(std::move(row));
    }
    // Host fields start right after the eight VM fields in ids.
    std::size_t i = std::size(kVmFields);
    for (const auto& f : kHostFields) sample.host.*f.second = Find(values, ids[i++], "");
    return sample;
}

}  // namespace Tool::Top
