// The values a host holds where nobody gave one: one model of a plausible host, in which usage
// stays within capacity and provisioning, the VMs' sums stay within the host's, and percentages
// agree with the absolute values they stand for. docs/host-format.md lists the rules.
#include <algorithm>
#include <string>
#include <vector>

#include "PathMap.h"
#include "ValueKeyHash.h"
#include "sim/Host.h"
#include "sim/StatIds.h"
#include "tarnstats/StatCatalogue.h"

namespace Sim {
namespace {

constexpr int64_t kCoreMHz = 2400;     // one core's capacity
constexpr int64_t kGiB = 1048576;      // in kiloBytes
constexpr int64_t kVmGiBPerVcpu = 4;   // a VM's memory per vCPU
// Values enter the model's sums and products bounded to this magnitude, so that no value a host
// file may give (any 64-bit number) can overflow them; the value itself is kept as given.
constexpr int64_t kModelBound = kModelLimit;
// A host in motion moves each spread from one drawn value to the next over this many steps.
constexpr uint64_t kKnotSteps = 6;
using Texts = std::vector<std::string>;
// A pNIC's traffic besides the VMs': NFS, live migration, fault tolerance, iSCSI, replication.
constexpr StatId kPnicTrafficKinds[] = {kNetThroughputUsageNfsPNic, kNetThroughputUsageLivemigPNic, kNetThroughputUsageFtPNic,
                                        kNetThroughputUsageIscsiPNic, kNetThroughputUsageHbrPNic};

// Rounds up; exact for every non-negative `a` (no overflow near the top of the range).
int64_t CeilDiv(int64_t a, int64_t b) { return b <= 0 || a <= 0 ? 0 : a / b + (a % b != 0 ? 1 : 0); }
int64_t Percent(int64_t part, int64_t whole) { return whole <= 0 ? 0 : std::clamp<int64_t>(part * 100 / whole, 0, 100); }

class Model {
public:
    Model(Host& host, const Motion* motion) : host_(host), motion_(motion) {}

    // The value of (stat, texts) for the model: the one given, else `fallback`, which is then
    // recorded; bounded to kModelBound either way.
    int64_t Have(long stat, const Texts& texts, int64_t fallback) {
        auto [it, fresh] = host_.values.emplace(ValueKey(stat, texts), fallback);
        (void)fresh;
        return std::clamp(it->second, -kModelBound, kModelBound);
    }
    bool Given(long stat, const Texts& texts) const { return host_.values.count(ValueKey(stat, texts)) != 0; }
    // The given value as it is, unbounded, for the defaults that are "at least the given value";
    // 0 when none is given.
    int64_t GivenOr0(long stat, const Texts& texts) const {
        auto it = host_.values.find(ValueKey(stat, texts));
        return it == host_.values.end() ? 0 : it->second;
    }

    // A deterministic number from `low` to `high` for (stat, texts): the spread of a real host.
    // In motion it also depends on the seed and the step: a per-interval count is drawn afresh
    // for every step, any other spread moves in a straight line between values drawn every
    // kKnotSteps steps.
    int64_t Pick(long stat, const Texts& texts, int64_t low, int64_t high) const {
        const uint64_t h = ValueKeyHash(stat, texts);
        const auto span = static_cast<uint64_t>(high - low + 1);
        if (motion_ == nullptr) return low + static_cast<int64_t>(detail::Mix64(h) % span);
        const auto draw = [&](uint64_t at) {
            return low + static_cast<int64_t>(detail::Mix64(h ^ detail::Mix64(motion_->seed * 0x9e3779b97f4a7c15ull + at + 1)) % span);
        };
        if (statMetadataTab[stat].valueType == StatsRegistry::SR_VALUETYPE_DELTA) return draw(motion_->step);
        const uint64_t knot = motion_->step / kKnotSteps, into = motion_->step % kKnotSteps;
        const int64_t from = draw(knot), to = draw(knot + 1);
        return from + (to - from) * static_cast<int64_t>(into) / static_cast<int64_t>(kKnotSteps);
    }

    void Complete();

private:
    struct VmSums {
        int64_t cpuUsage = 0, cpuDemand = 0, coreContention = 0, memProvisioned = 0, memEntitlement = 0,
                memUsage = 0, memContention = 0, power = 0, diskUsage = 0, diskContention = 0, netUsage = 0;
    };
    struct Part {
        Texts key;
        int64_t natural;  // the part's value when no total is given
        int64_t weight;   // its share of what a given total leaves, 1 to 2^20
    };
    // The parts of a total: given parts keep their value; when the total is given, the omitted
    // parts share what the given ones leave of it by weight (the last takes the rounding), else
    // they take their natural values. Returns the sum of the parts, bounded.
    int64_t Share(long stat, const std::vector<Part>& parts, long totalStat, const Texts& totalKey);
    void CompleteVm(const Vm& vm, VmSums& sums);
    void CompleteLuns();
    void CompleteStorage(const VmSums& sums, int64_t vms);
    Host& host_;
    const Motion* motion_;
};

int64_t Model::Share(long stat, const std::vector<Part>& parts, long totalStat, const Texts& totalKey) {
    const bool totalGiven = Given(totalStat, totalKey);
    const int64_t total = std::clamp(GivenOr0(totalStat, totalKey), -kModelBound, kModelBound);
    int64_t givenSum = 0, weights = 0;
    const Part* last = nullptr;
    for (const auto& p : parts) {
        if (Given(stat, p.key)) {
            givenSum = std::min(givenSum + Have(stat, p.key, 0), kModelBound);
        } else {
            weights += p.weight;
            last = &p;
        }
    }
    if (!totalGiven) {
        int64_t sum = givenSum;
        for (const auto& p : parts) {
            if (!Given(stat, p.key)) sum = std::min(sum + Have(stat, p.key, p.natural), kModelBound);
        }
        return sum;
    }
    const int64_t left = std::max<int64_t>(0, total - givenSum);
    int64_t shared = 0;
    for (const auto& p : parts) {
        if (Given(stat, p.key)) continue;
        const int64_t share = &p == last ? left - shared : left / weights * p.weight + left % weights * p.weight / weights;
        shared += Have(stat, p.key, share);
    }
    return std::min(givenSum + shared, kModelBound);
}

void Model::CompleteVm(const Vm& vm, VmSums& sums) {
    const Texts world{std::to_string(vm.worldId)};
    const Texts group{std::to_string(vm.worldGroupId)};
    const int64_t vcpus = vm.vcpus;

    int64_t coreContention = 0;
    for (unsigned c = 0; c < vm.vcpus; ++c) {
        const Texts vcpu{world[0], std::to_string(c)};
        coreContention += Have(kCpuCorecountContentionVCpu, vcpu, Pick(kCpuCorecountContentionVCpu, vcpu, 0, 10));
    }
    Have(kCpuCorecountProvisionedVm, world, vcpus);
    sums.coreContention += Have(kCpuCorecountContentionVm, world, vcpus > 0 ? coreContention / vcpus : 0);

    // CPU: usage a share of the entitlement; demand what usage would be without contention.
    const int64_t cpuUsageGuess = vcpus * kCoreMHz * Pick(kCpuCapacityUsageVm, world, 10, 45) / 100;
    const int64_t cpuEntitlement =
        Have(kCpuCapacityEntitlementVm, world, std::max(vcpus * kCoreMHz, GivenOr0(kCpuCapacityUsageVm, world)));
    const int64_t cpuUsage = Have(kCpuCapacityUsageVm, world,
                                  std::min({cpuUsageGuess, cpuEntitlement,
                                            Given(kCpuCapacityDemandVm, world) ? Have(kCpuCapacityDemandVm, world, 0) : kModelBound}));
    const int64_t cpuContention = Have(kCpuCapacityContentionVm, world, Pick(kCpuCapacityContentionVm, world, 0, 8));
    const int64_t cpuDemandGuess = std::min(cpuEntitlement, cpuUsage * 100 / (100 - std::clamp<int64_t>(cpuContention, 0, 99)));
    const int64_t cpuDemand =
        Have(kCpuCapacityDemandVm, world, std::max({cpuUsage, cpuDemandGuess, GivenOr0(kCpuCapacityUsageVm, world)}));
    sums.cpuUsage += cpuUsage;
    sums.cpuDemand += cpuDemand;

    // Memory: usage a share of what is provisioned, which is also the entitlement.
    const int64_t memProvisioned =
        Have(kMemCapacityProvisionedVm, world,
             std::max({vcpus * kVmGiBPerVcpu * kGiB, CeilDiv(GivenOr0(kMemCapacityUsageVm, world), kGiB) * kGiB,
                       GivenOr0(kMemCapacityEntitlementVm, world)}));
    sums.memEntitlement += Have(kMemCapacityEntitlementVm, world, memProvisioned);
    sums.memUsage += Have(kMemCapacityUsageVm, world, memProvisioned * Pick(kMemCapacityUsageVm, world, 25, 75) / 100);
    sums.memProvisioned += memProvisioned;
    sums.memContention += Have(kMemCapacityContentionVm, world, Pick(kMemCapacityContentionVm, world, 0, 3));
    sums.power += Have(kPowerCapacityUsageVm, world, 5 + cpuUsage / 250);

    // Network: the VM's figures are the sums of its vNICs'.
    std::vector<Part> usage, drops;
    for (uint64_t port : vm.vnicPorts) {
        const Texts nic{"*", std::to_string(port)};
        usage.push_back({nic, Pick(kNetThroughputUsageVNic, nic, 200, 60000), Pick(kNetThroughputUsageVNic, nic, 200, 60000)});
        drops.push_back({nic, Pick(kNetThroughputContentionVNic, nic, 0, 20), 1});
    }
    sums.netUsage += Have(kNetThroughputUsageVm, group, Share(kNetThroughputUsageVNic, usage, kNetThroughputUsageVm, group));
    Have(kNetThroughputContentionVm, group, Share(kNetThroughputContentionVNic, drops, kNetThroughputContentionVm, group));

    // Disks: the VM's throughput is the sum of its virtual disks', its latency their average.
    std::vector<Part> disks;
    int64_t diskLatency = 0;
    for (const auto& d : vm.disks) {
        const Texts disk{group[0], d.name};
        const int64_t throughput = Pick(kVirtualDiskThroughputUsageVDisk, disk, 100, 80000);
        disks.push_back({disk, throughput, throughput});
        diskLatency += Have(kVirtualDiskThroughputContVDisk, disk, Pick(kVirtualDiskThroughputContVDisk, disk, 0, 12));
        Have(kVirtualDiskCommandsAbortedVDisk, disk, Pick(kVirtualDiskCommandsAbortedVDisk, disk, 0, 2));
        Have(kVirtualDiskBusResetsVDisk, disk, Pick(kVirtualDiskBusResetsVDisk, disk, 0, 1));
    }
    sums.diskUsage +=
        Have(kDiskThroughputUsageVm, world, Share(kVirtualDiskThroughputUsageVDisk, disks, kDiskThroughputUsageVm, world));
    sums.diskContention += Have(kDiskThroughputContentionVm, world,
                                vm.disks.empty() ? 0 : diskLatency / static_cast<int64_t>(vm.disks.size()));

    for (const auto& lun : vm.luns) {
        Have(kDiskScsiReservationConflictsVmLun, {world[0], lun}, Pick(kDiskScsiReservationConflictsVmLun, {world[0], lun}, 0, 3));
        Have(kDiskScsiReservationCnflctsPctVmLun, {world[0], lun}, Pick(kDiskScsiReservationCnflctsPctVmLun, {world[0], lun}, 0, 5));
    }
}

// LUNs: the host's conflicts include every VM's on that LUN; a given host figure is shared by the
// VMs that give none.
void Model::CompleteLuns() {
    for (const auto& lun : host_.luns) {
        std::vector<Part> vms;
        for (const auto& vm : host_.vms) {
            const Texts key{std::to_string(vm.worldId), lun};
            if (std::find(vm.luns.begin(), vm.luns.end(), lun) != vm.luns.end()) {
                vms.push_back({key, Pick(kDiskScsiReservationConflictsVmLun, key, 0, 3), 1});
            }
        }
        const int64_t conflicts = Share(kDiskScsiReservationConflictsVmLun, vms, kDiskScsiReservationConflictsHostLun, {lun});
        Have(kDiskScsiReservationConflictsHostLun, {lun}, conflicts + Pick(kDiskScsiReservationConflictsHostLun, {lun}, 0, 2));
    }
}

// Storage paths and adapters.
void Model::CompleteStorage(const VmSums& sums, int64_t vms) {

    // Storage paths carry the VMs' disk traffic (in shares, at least all of it) and some of the
    // host's own; a given adapter's throughput is shared by its paths, a given host's by the rest.
    std::vector<Part> paths;
    int64_t weights = 0;
    for (const auto& p : host_.paths) weights += Pick(kStoragePathThroughputUsageStoragePath, {p, "share"}, 1, 3);
    int64_t carried = 0;
    for (const auto& p : host_.paths) {
        const int64_t weight = Pick(kStoragePathThroughputUsageStoragePath, {p, "share"}, 1, 3);
        paths.push_back({{p}, sums.diskUsage * weight / weights + Pick(kStoragePathThroughputUsageStoragePath, {p}, 0, 2000), weight});
        carried += paths.back().natural;
    }
    if (!paths.empty() && carried < sums.diskUsage) paths.back().natural += sums.diskUsage - carried;
    const auto through = [](const std::string& path, const std::string& adapter) {
        return path.compare(0, adapter.size() + 1, adapter + ":") == 0;
    };
    for (const auto& a : host_.adapters) {
        if (!Given(kStorageAdapterThroughputUsagStorageAdapter, {a})) continue;
        std::vector<Part> own;
        for (const auto& part : paths) {
            if (through(part.key[0], a)) own.push_back(part);
        }
        Share(kStoragePathThroughputUsageStoragePath, own, kStorageAdapterThroughputUsagStorageAdapter, {a});
    }
    int64_t pathUsage = Share(kStoragePathThroughputUsageStoragePath, paths, kDiskThroughputUsageHost, {}), pathLatency = 0;
    for (const auto& p : host_.paths) {
        const Texts path{p};
        pathLatency += Have(kStoragePathThroughputContStoragePath, path, Pick(kStoragePathThroughputContStoragePath, path, 0, 10));
        Have(kStoragePathBusResetsStoragePath, path, Pick(kStoragePathBusResetsStoragePath, path, 0, 1));
        Have(kStoragePathCommandsAbortedStoragePath, path, Pick(kStoragePathCommandsAbortedStoragePath, path, 0, 2));
    }
    const int64_t pathCount = static_cast<int64_t>(host_.paths.size());
    Have(kDiskThroughputUsageHost, {}, pathCount > 0 ? pathUsage : sums.diskUsage + Pick(kDiskThroughputUsageHost, {}, 0, 2000));
    Have(kDiskThroughputContentionHost, {}, pathCount > 0 ? pathLatency / pathCount : sums.diskContention / vms);

    // Adapters: the paths through an adapter ("hba1:..." for "hba1") make its throughput and
    // carry its I/Os; an adapter without paths has none.
    for (const auto& a : host_.adapters) {
        const Texts adapter{a};
        int64_t usage = 0, latency = 0, count = 0;
        for (const auto& p : host_.paths) {
            if (!through(p, a)) continue;
            usage += Have(kStoragePathThroughputUsageStoragePath, {p}, 0);
            latency += Have(kStoragePathThroughputContStoragePath, {p}, 0);
            ++count;
        }
        const bool busy = count > 0;
        const int64_t depth = Have(kStorageAdapterQueueDepthStorageAdapter, adapter,
                                   std::max<int64_t>(1024, GivenOr0(kStorageAdapterOutstandingIOsStorageAdapter, adapter)));
        const int64_t outstanding =
            Have(kStorageAdapterOutstandingIOsStorageAdapter, adapter,
                 Given(kStorageAdapterOIOsPctStorageAdapter, adapter)
                     ? CeilDiv(depth * Have(kStorageAdapterOIOsPctStorageAdapter, adapter, 0), 100)
                 : busy ? depth * Pick(kStorageAdapterOutstandingIOsStorageAdapter, adapter, 0, 30) / 100
                        : 0);
        Have(kStorageAdapterOIOsPctStorageAdapter, adapter, Percent(outstanding, depth));
        Have(kStorageAdapterQueuedStorageAdapter, adapter, busy ? Pick(kStorageAdapterQueuedStorageAdapter, adapter, 0, 8) : 0);
        Have(kStorageAdapterQueueLatencyStorageAdapter, adapter,
             busy ? Pick(kStorageAdapterQueueLatencyStorageAdapter, adapter, 0, 3) : 0);
        Have(kStorageAdapterThroughputUsagStorageAdapter, adapter, usage);
        Have(kStorageAdapterThroughputContStorageAdapter, adapter, busy ? latency / count : 0);
    }
}

void Model::Complete() {
    for (const auto& [key, value] : host_.values) host_.given.insert(key);
    int64_t totalVcpus = 0;
    for (const auto& vm : host_.vms) totalVcpus += vm.vcpus;
    // Cores: as the CPU capacity says when that is given, else enough for two vCPUs per core.
    // Never fewer than a given CPU usage or count of running vCPUs needs.
    const int64_t coreGuess =
        Given(kCpuCapacityProvisionedHost, {})
            ? CeilDiv(Have(kCpuCapacityProvisionedHost, {}, 0), kCoreMHz)
            : std::max<int64_t>({16, CeilDiv(CeilDiv(totalVcpus, 2), 4) * 4, CeilDiv(GivenOr0(kCpuCapacityUsageHost, {}), kCoreMHz),
                                 GivenOr0(kCpuCorecountUsageHost, {})});
    const int64_t cores = Have(kCpuCorecountProvisionedHost, {}, coreGuess);

    VmSums sums;
    CompleteLuns();
    for (const auto& vm : host_.vms) CompleteVm(vm, sums);
    const int64_t vms = std::max<int64_t>(1, static_cast<int64_t>(host_.vms.size()));
    CompleteStorage(sums, vms);

    // Physical NICs share the VMs' traffic; each runs at the slowest link rate that keeps it
    // below 70% busy: 10, 25, 100 or 400 Gbit/s in kiloBytes (1024 bytes) per second.
    const int64_t pnics = static_cast<int64_t>(host_.pnics.size());
    int64_t netProvisioned = 0, netUsable = 0, netUsage = 0, netContention = 0;
    for (const auto& n : host_.pnics) {
        const Texts nic{n};
        int64_t traffic = Have(kNetThroughputUsageVmPNic, nic, sums.netUsage / pnics);
        for (long stat : kPnicTrafficKinds) traffic += Have(stat, nic, Pick(stat, nic, 0, 20000));
        int64_t link = 0;
        for (int64_t rate : {1220703, 3051757, 12207031, 48828125}) {
            link = rate;
            if (traffic * 10 <= rate * 7) break;
        }
        const int64_t provisioned =
            Have(kNetThroughputProvisionedPNic, nic,
                 std::max({link, GivenOr0(kNetThroughputUsablePNic, nic), GivenOr0(kNetThroughputUsagePNic, nic)}));
        const int64_t usable = Have(kNetThroughputUsablePNic, nic, provisioned);
        const int64_t usage = Have(kNetThroughputUsagePNic, nic, std::min(traffic, usable));
        netProvisioned += provisioned;
        netUsable += usable;
        netUsage += usage;
        netContention += Have(kNetThroughputContentionPNic, nic, Pick(kNetThroughputContentionPNic, nic, 0, 50));
        Have(kNetThroughputPacketsPerSecPNic, nic, usage * 1024 / 1000);  // packets of about 1000 bytes
    }
    Have(kNetThroughputProvisionedHost, {}, netProvisioned);
    Have(kNetThroughputUsableHost, {}, netUsable);
    Have(kNetThroughputUsageHost, {}, pnics > 0 ? netUsage : sums.netUsage);
    Have(kNetThroughputContentionHost, {}, netContention);

    // CPU: the VMs' usage and demand plus 2% for the hypervisor, within the cores' capacity.
    const int64_t cpuProvisioned = Have(kCpuCapacityProvisionedHost, {}, cores * kCoreMHz);
    const int64_t cpuUsage = Have(kCpuCapacityUsageHost, {}, std::min(cpuProvisioned, sums.cpuUsage + cpuProvisioned / 50));
    const int64_t cpuDemand =
        Have(kCpuCapacityDemandHost, {}, std::max(cpuUsage, std::min(cpuProvisioned, sums.cpuDemand + cpuProvisioned / 50)));
    Have(kCpuCapacityContentionHost, {}, Percent(cpuDemand - cpuUsage, cpuDemand));
    // The vCPUs running: as many as the CPU usage fills cores, within the cores and the vCPUs.
    Have(kCpuCorecountUsageHost, {}, std::min({cores, totalVcpus, CeilDiv(cpuUsage, kCoreMHz)}));
    Have(kCpuCorecountContentionHost, {}, sums.coreContention / vms);

    // Memory: enough for the VMs' provisioned memory with a quarter to spare, in 64 GiB steps;
    // usage is the VMs' plus the user worlds' plus 2 GiB for the kernel.
    // Never less than a given usage or usable memory needs.
    const int64_t needed =
        std::clamp(std::max(GivenOr0(kMemCapacityUsableHost, {}), GivenOr0(kMemCapacityUsageHost, {})), int64_t{0}, kModelBound);
    const int64_t memProvisioned = Have(
        kMemCapacityProvisionedHost, {},
        CeilDiv(std::max(sums.memProvisioned * 5 / 4 + 16 * kGiB, needed + needed / 16), 64 * kGiB) * 64 * kGiB);
    const int64_t memUsable =
        Have(kMemCapacityUsableHost, {}, std::min(memProvisioned, std::max(memProvisioned - memProvisioned / 32, needed)));
    const int64_t consumedVms = Have(kMemConsumedVmsHost, {}, sums.memUsage);
    const int64_t userworlds = Have(kMemConsumedUserworldsHost, {}, Pick(kMemConsumedUserworldsHost, {}, 1, 3) * kGiB);
    Have(kMemCapacityUsageHost, {}, std::min(memUsable, consumedVms + userworlds + 2 * kGiB));
    Have(kMemReservedCapacityPctHost, {}, Percent(sums.memEntitlement, memProvisioned));
    Have(kMemCapacityContentionHost, {}, sums.memContention / vms);

    // Power: a budget per core; idle draw, per core and the VMs' share.
    const int64_t powerUsable = Have(kPowerCapacityUsableHost, {}, std::max(200 + 25 * cores, GivenOr0(kPowerCapacityUsageHost, {})));
    const int64_t powerUsage = Have(kPowerCapacityUsageHost, {}, std::min(powerUsable, 100 + 3 * cores + sums.power));
    Have(kPowerCapacityUsagePctHost, {}, Percent(powerUsage, powerUsable));
}

}  // namespace

void CompleteValues(Host& host) { Model(host, nullptr).Complete(); }

void CompleteValues(Host& host, const Motion& motion) { Model(host, &motion).Complete(); }

}  // namespace Sim
