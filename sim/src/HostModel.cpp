// The values a host holds where nobody gave one: one model of a plausible host, in which usage
// stays within capacity and provisioning, the VMs' sums stay within the host's, and percentages
// agree with the absolute values they stand for. docs/host-format.md lists the rules.
#include <algorithm>
#include <string>
#include <vector>

#include "sim/Host.h"

namespace Sim {
namespace {

constexpr int64_t kCoreMHz = 2400;     // one core's capacity
constexpr int64_t kGiB = 1048576;      // in kiloBytes
constexpr int64_t kVmGiBPerVcpu = 4;   // a VM's memory per vCPU
// Values enter the model's sums and products bounded to this magnitude, so that no value a host
// file may give (any 64-bit number) can overflow them; the value itself is kept as given.
constexpr int64_t kModelBound = int64_t{1} << 40;
using Texts = std::vector<std::string>;

int64_t CeilDiv(int64_t a, int64_t b) { return b <= 0 ? 0 : (a + b - 1) / b; }
int64_t Percent(int64_t part, int64_t whole) { return whole <= 0 ? 0 : std::clamp<int64_t>(part * 100 / whole, 0, 100); }

class Model {
public:
    explicit Model(Host& host) : host_(host) {}

    // The value of (stat, texts) for the model: the one given, else `fallback`, which is then
    // recorded; bounded to kModelBound either way.
    int64_t Have(long stat, const Texts& texts, int64_t fallback) {
        auto [it, fresh] = host_.values.emplace(ValueKey(stat, texts), fallback);
        (void)fresh;
        return std::clamp(it->second, -kModelBound, kModelBound);
    }
    bool Given(long stat, const Texts& texts) const { return host_.values.count(ValueKey(stat, texts)) != 0; }

    // A deterministic number from `low` to `high` for (stat, texts): the spread of a real host.
    static int64_t Pick(long stat, const Texts& texts, int64_t low, int64_t high) {
        uint64_t h = 1469598103934665603ull ^ static_cast<uint64_t>(stat);
        for (const auto& text : texts) {
            for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
            h = (h ^ 0xff) * 1099511628211ull;
        }
        h ^= h >> 30;  // the finaliser of splitmix64: every bit of the texts reaches the low bits
        h *= 0xbf58476d1ce4e5b9ull;
        h ^= h >> 27;
        h *= 0x94d049bb133111ebull;
        h ^= h >> 31;
        return low + static_cast<int64_t>(h % static_cast<uint64_t>(high - low + 1));
    }

    void Complete();

private:
    struct VmSums {
        int64_t cpuUsage = 0, cpuDemand = 0, coreContention = 0, memProvisioned = 0, memEntitlement = 0,
                memUsage = 0, memContention = 0, power = 0, diskUsage = 0, diskContention = 0, netUsage = 0;
    };
    void CompleteVm(const Vm& vm, VmSums& sums);
    Host& host_;
};

void Model::CompleteVm(const Vm& vm, VmSums& sums) {
    const Texts world{std::to_string(vm.worldId)};
    const Texts group{std::to_string(vm.worldGroupId)};
    const int64_t vcpus = vm.vcpus;

    int64_t coreContention = 0;
    for (unsigned c = 0; c < vm.vcpus; ++c) {
        coreContention += Have(49, {world[0], std::to_string(c)}, Pick(49, {world[0], std::to_string(c)}, 0, 10));
    }
    Have(50, world, vcpus);
    sums.coreContention += Have(51, world, vcpus > 0 ? coreContention / vcpus : 0);

    // CPU: usage a share of the entitlement; demand what usage would be without contention.
    const int64_t cpuUsageGuess = vcpus * kCoreMHz * Pick(42, world, 10, 45) / 100;
    const int64_t cpuEntitlement = Have(41, world, std::max(vcpus * kCoreMHz, Given(42, world) ? Have(42, world, 0) : 0));
    const int64_t cpuUsage = Have(42, world, std::min(cpuUsageGuess, cpuEntitlement));
    const int64_t cpuContention = Have(44, world, Pick(44, world, 0, 8));
    const int64_t cpuDemand =
        Have(43, world, std::max(cpuUsage, std::min(cpuEntitlement, cpuUsage * 100 / (100 - std::min<int64_t>(cpuContention, 99)))));
    sums.cpuUsage += cpuUsage;
    sums.cpuDemand += cpuDemand;

    // Memory: usage a share of what is provisioned, which is also the entitlement.
    const int64_t memUsageGiven = Given(64, world) ? Have(64, world, 0) : 0;
    const int64_t memProvisioned = Have(62, world, std::max(vcpus * kVmGiBPerVcpu * kGiB, CeilDiv(memUsageGiven, kGiB) * kGiB));
    sums.memEntitlement += Have(63, world, memProvisioned);
    sums.memUsage += Have(64, world, memProvisioned * Pick(64, world, 25, 75) / 100);
    sums.memProvisioned += memProvisioned;
    sums.memContention += Have(65, world, Pick(65, world, 0, 3));
    sums.power += Have(69, world, 5 + cpuUsage / 250);

    // Network: the VM's figures are the sums of its vNICs'.
    int64_t netUsage = 0, netContention = 0;
    for (uint64_t port : vm.vnicPorts) {
        const Texts nic{"*", std::to_string(port)};
        netUsage += Have(33, nic, Pick(33, nic, 200, 60000));
        netContention += Have(34, nic, Pick(34, nic, 0, 20));
    }
    sums.netUsage += Have(31, group, netUsage);
    Have(32, group, netContention);

    // Disks: the VM's throughput is the sum of its virtual disks', its latency their average.
    int64_t diskUsage = 0, diskLatency = 0;
    for (const auto& d : vm.disks) {
        const Texts disk{group[0], d.name};
        diskUsage += Have(7, disk, Pick(7, disk, 100, 80000));
        diskLatency += Have(8, disk, Pick(8, disk, 0, 12));
        Have(9, disk, Pick(9, disk, 0, 2));
        Have(10, disk, Pick(10, disk, 0, 1));
    }
    sums.diskUsage += Have(5, world, diskUsage);
    sums.diskContention += Have(6, world, vm.disks.empty() ? 0 : diskLatency / static_cast<int64_t>(vm.disks.size()));

    for (const auto& lun : vm.luns) {
        Have(0, {world[0], lun}, Pick(0, {world[0], lun}, 0, 3));
        Have(1, {world[0], lun}, Pick(1, {world[0], lun}, 0, 5));
    }
}

void Model::Complete() {
    int64_t totalVcpus = 0;
    for (const auto& vm : host_.vms) totalVcpus += vm.vcpus;
    // Cores: as the CPU capacity says when that is given, else enough for two vCPUs per core.
    const int64_t coreGuess = Given(45, {}) ? CeilDiv(Have(45, {}, 0), kCoreMHz)
                                            : std::max<int64_t>(16, CeilDiv(CeilDiv(totalVcpus, 2), 4) * 4);
    const int64_t cores = Have(52, {}, coreGuess);

    VmSums sums;
    for (const auto& vm : host_.vms) CompleteVm(vm, sums);
    const int64_t vms = std::max<int64_t>(1, static_cast<int64_t>(host_.vms.size()));

    // LUNs: the host's conflicts include every VM's on that LUN.
    for (const auto& lun : host_.luns) {
        int64_t conflicts = 0;
        for (const auto& vm : host_.vms) {
            if (std::find(vm.luns.begin(), vm.luns.end(), lun) != vm.luns.end()) conflicts += Have(0, {std::to_string(vm.worldId), lun}, 0);
        }
        Have(2, {lun}, conflicts + Pick(2, {lun}, 0, 2));
    }

    // Storage paths carry the VMs' disk traffic (in shares) and some of the host's own.
    int64_t weights = 0;
    for (const auto& p : host_.paths) weights += Pick(20, {p, "share"}, 1, 3);
    int64_t pathUsage = 0, pathLatency = 0;
    for (const auto& p : host_.paths) {
        const Texts path{p};
        pathUsage += Have(20, path, sums.diskUsage * Pick(20, {p, "share"}, 1, 3) / weights + Pick(20, path, 0, 2000));
        pathLatency += Have(21, path, Pick(21, path, 0, 10));
        Have(18, path, Pick(18, path, 0, 1));
        Have(19, path, Pick(19, path, 0, 2));
    }
    const int64_t paths = static_cast<int64_t>(host_.paths.size());
    Have(3, {}, paths > 0 ? pathUsage : sums.diskUsage + Pick(3, {}, 0, 2000));
    Have(4, {}, paths > 0 ? pathLatency / paths : sums.diskContention / vms);

    // Adapters: the paths through an adapter ("hba1:..." for "hba1") make its throughput.
    for (const auto& a : host_.adapters) {
        const Texts adapter{a};
        const int64_t depth = Have(14, adapter, 1024);
        const int64_t outstanding =
            Have(11, adapter, Given(12, adapter) ? CeilDiv(depth * Have(12, adapter, 0), 100) : depth * Pick(11, adapter, 0, 30) / 100);
        Have(12, adapter, Percent(outstanding, depth));
        Have(13, adapter, Pick(13, adapter, 0, 8));
        Have(15, adapter, Pick(15, adapter, 0, 3));
        int64_t usage = 0, latency = 0, count = 0;
        for (const auto& p : host_.paths) {
            if (p.compare(0, a.size() + 1, a + ":") != 0) continue;
            usage += Have(20, {p}, 0);
            latency += Have(21, {p}, 0);
            ++count;
        }
        Have(16, adapter, usage);
        Have(17, adapter, count > 0 ? latency / count : 0);
    }

    // Physical NICs share the VMs' traffic; each runs at the slowest link rate that keeps it
    // below 70% busy.
    const int64_t pnics = static_cast<int64_t>(host_.pnics.size());
    int64_t netProvisioned = 0, netUsable = 0, netUsage = 0, netContention = 0;
    for (const auto& n : host_.pnics) {
        const Texts nic{n};
        int64_t traffic = Have(35, nic, sums.netUsage / pnics);
        for (long stat = 36; stat <= 40; ++stat) traffic += Have(stat, nic, Pick(stat, nic, 0, 20000));
        int64_t link = 0;
        for (int64_t rate : {1250000, 3125000, 12500000, 50000000}) {
            link = rate;
            if (traffic * 10 <= rate * 7) break;
        }
        const int64_t provisioned = Have(26, nic, link);
        const int64_t usable = Have(27, nic, provisioned);
        const int64_t usage = Have(28, nic, std::min(traffic, usable));
        netProvisioned += provisioned;
        netUsable += usable;
        netUsage += usage;
        netContention += Have(29, nic, Pick(29, nic, 0, 50));
        Have(30, nic, usage * 1024 / 1000);  // packets of about 1000 bytes
    }
    Have(22, {}, netProvisioned);
    Have(23, {}, netUsable);
    Have(24, {}, pnics > 0 ? netUsage : sums.netUsage);
    Have(25, {}, netContention);

    // CPU: the VMs' usage and demand plus 2% for the hypervisor, within the cores' capacity.
    const int64_t cpuProvisioned = Have(45, {}, cores * kCoreMHz);
    const int64_t cpuUsage = Have(46, {}, std::min(cpuProvisioned, sums.cpuUsage + cpuProvisioned / 50));
    const int64_t cpuDemand = Have(47, {}, std::max(cpuUsage, std::min(cpuProvisioned, sums.cpuDemand + cpuProvisioned / 50)));
    Have(48, {}, Percent(cpuDemand - cpuUsage, cpuDemand));
    Have(53, {}, std::min(cores, CeilDiv(cpuUsage, kCoreMHz)));
    Have(54, {}, sums.coreContention / vms);

    // Memory: enough for the VMs' provisioned memory with a quarter to spare, in 64 GiB steps;
    // usage is the VMs' plus the user worlds' plus 2 GiB for the kernel.
    const int64_t memProvisioned = Have(56, {}, CeilDiv(sums.memProvisioned * 5 / 4 + 16 * kGiB, 64 * kGiB) * 64 * kGiB);
    const int64_t memUsable = Have(57, {}, memProvisioned - memProvisioned / 32);
    const int64_t consumedVms = Have(60, {}, sums.memUsage);
    const int64_t userworlds = Have(61, {}, Pick(61, {}, 1, 3) * kGiB);
    Have(58, {}, std::min(memUsable, consumedVms + userworlds + 2 * kGiB));
    Have(55, {}, Percent(sums.memEntitlement, memProvisioned));
    Have(59, {}, sums.memContention / vms);

    // Power: a budget per core; idle draw, per core and the VMs' share.
    const int64_t powerUsable = Have(66, {}, 200 + 25 * cores);
    const int64_t powerUsage = Have(67, {}, std::min(powerUsable, 100 + 3 * cores + sums.power));
    Have(68, {}, Percent(powerUsage, powerUsable));
}

}  // namespace

void CompleteValues(Host& host) { Model(host).Complete(); }

}  // namespace Sim
