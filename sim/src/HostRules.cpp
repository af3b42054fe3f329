/*
 * Checks a simulated host's figures against rules that must hold between them, and returns one
 * Contradiction for each broken rule. Contradictions builds a Checker, whose Run visits each VM,
 * then the host, then its storage, and results keep that order. Each rule compares Sides: a Side's
 * Total sums the values of its keys read through ValueOf, and Text renders the Side's words with
 * that total for the message. When a rule breaks, Broken ties the Contradiction to the first
 * involved key found in the host's given set.
 */
#include "sim/HostRules.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <utility>

#include "sim/StatIds.h"
#include "tarnstats/StatCatalogue.h"

namespace Sim {
namespace {

using Texts = std::vector<std::string>;

// Clamps instead of overflowing, so a sum of huge values still compares as very large: max - 1
// plus 5 returns max, and min + 1 plus -5 returns min.
int64_t SaturatingAdd(int64_t a, int64_t b) {
    if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
    if (b < 0 && a < std::numeric_limits<int64_t>::min() - b) return std::numeric_limits<int64_t>::min();
    return a + b;
}

// One side of a rule: a value, or a sum of values, with the words that name it.
struct Side {
    // A side from One holds exactly one key; a side from Sum starts empty and may stay empty,
    // which totals 0.
    std::vector<ValueKey> keys;
    std::string words;  // "the VM's mem.capacity.usage", "the VMs' cpu.capacity.usage"
    bool sum = false;
    std::vector<ValueKey> sources;  // values a default of `keys` follows, to name when none of `keys` is given
};

class Checker {
public:
    explicit Checker(const Host& host) : host_(host) {}

    std::vector<Contradiction> Run() {
        for (const auto& vm : host_.vms) CheckVm(vm);
        CheckHost();
        CheckStorage();
        return std::move(out_);
    }

private:
    int64_t Value(const ValueKey& key) const { return ValueOf(host_, key.first, key.second); }
    int64_t Total(const Side& side) const {
        int64_t sum = 0;
        for (const auto& key : side.keys) sum = SaturatingAdd(sum, Value(key));
        return sum;
    }
    static std::string Name(long stat) { return statMetadataTab[stat].name; }
    static Side One(long stat, Texts texts, const std::string& owner, std::vector<ValueKey> sources = {}) {
        return {{ValueKey(stat, std::move(texts))}, owner + Name(stat), false, std::move(sources)};
    }
    static Side Sum(std::string words) { return {{}, std::move(words), true, {}}; }
    std::string Text(const Side& side) const {
        // A sum over any number of keys other than one reads "in all": a Sum whose keys total 300
        // shows "(300 in all)", while a single key shows "(300)".
        return side.words + " (" + std::to_string(Total(side)) + (side.sum && side.keys.size() != 1 ? " in all)" : ")");
    }

    // Records a broken rule, naming the first given value among `sides` in their order.
    void Broken(std::initializer_list<const Side*> sides, std::string message) {
        // Keys of every side are searched before any sources, so a given value of the rule itself
        // wins over one its default follows; if nothing involved was given, value stays unset.
        Contradiction c;
        c.message = std::move(message);
        for (const Side* side : sides) {
            for (const auto& key : side->keys) {
                if (!c.value && host_.given.count(key) != 0) c.value = key;
            }
        }
        for (const Side* side : sides) {
            for (const auto& key : side->sources) {
                if (!c.value && host_.given.count(key) != 0) c.value = key;
            }
        }
        out_.push_back(std::move(c));
    }
    // Only a strict excess breaks the rule; equal totals pass.
    void AtMost(const Side& low, const Side& high) {
        if (Total(low) > Total(high)) Broken({&low, &high}, Text(low) + " is above " + Text(high));
    }
    void SumOf(const Side& total, const Side& parts) {
        if (Total(total) != Total(parts)) Broken({&total, &parts}, Text(total) + " is not the sum of " + Text(parts));
    }
    // `percent` agrees with part x 100 / whole, give or take 1 for rounding.
    void PercentOf(const Side& percent, const Side& part, const Side& whole) {
        const int64_t p = Total(part), w = Total(whole);
        if (w <= 0 || p < 0 || p > w) return;  // the other rules cover these
        // Computed in long double and truncated toward zero: part 45 of whole 200 gives 22.5, so
        // expected is 22 and any given percent from 21 to 23 passes.
        const int64_t expected = static_cast<int64_t>(static_cast<long double>(p) * 100 / static_cast<long double>(w));
        const int64_t given = Total(percent);
        if (given < expected - 1 || given > expected + 1) {
            Broken({&percent, &part, &whole}, Text(percent) + " is not " + Text(part) + " x 100 / " + Text(whole));
        }
    }

    void CheckVm(const Vm& vm) {
        // w keys the VM's own values by world id, while g, the world group id, keys its virtual
        // disk and network values.
        const Texts w{std::to_string(vm.worldId)}, g{std::to_string(vm.worldGroupId)};
        const std::string its = "its ", vms = "the VM's ";
        const Side vcpus = One(kCpuCorecountProvisionedVm, w, vms);
        // The provisioned core count must equal the VM's vCPU count exactly, not merely stay below
        // it.
        if (Total(vcpus) != vm.vcpus) Broken({&vcpus}, Text(vcpus) + " is not its vCPU count (" + std::to_string(vm.vcpus) + ")");
        AtMost(One(kCpuCapacityUsageVm, w, vms), One(kCpuCapacityEntitlementVm, w, its));
        AtMost(One(kCpuCapacityUsageVm, w, vms), One(kCpuCapacityDemandVm, w, its));
        AtMost(One(kMemCapacityUsageVm, w, vms), One(kMemCapacityProvisionedVm, w, its));
        AtMost(One(kMemCapacityEntitlementVm, w, vms), One(kMemCapacityProvisionedVm, w, its));
        Side disks = Sum("its virtual disks' " + Name(kVirtualDiskThroughputUsageVDisk));
        // Each disk's value is keyed by group id and disk name; a VM without disks gives an empty
        // sum of 0, so its disk throughput must then be 0.
        for (const auto& d : vm.disks) disks.keys.emplace_back(kVirtualDiskThroughputUsageVDisk, Texts{g[0], d.name});
        SumOf(One(kDiskThroughputUsageVm, w, vms), disks);
        // The VM's network figures are the sums of its vNICs'.
        for (const auto& [vmStat, vnicStat] : {std::pair{kNetThroughputUsageVm, kNetThroughputUsageVNic},
                                               std::pair{kNetThroughputContentionVm, kNetThroughputContentionVNic}}) {
            Side nics = Sum("its vNICs' " + Name(vnicStat));
            // vNIC values are keyed by "*" and the port number, and the same sum rule is applied
            // to both usage and contention.
            for (uint64_t port : vm.vnicPorts) nics.keys.emplace_back(vnicStat, Texts{"*", std::to_string(port)});
            SumOf(One(vmStat, g, vms), nics);
        }
    }

    // Sums one value per VM on the host, keyed by world id; with no VMs it totals 0 and any AtMost
    // using it as the low side passes.
    Side OfVms(long stat, const std::string& words) const {
        Side side = Sum("the VMs' " + words);
        for (const auto& vm : host_.vms) side.keys.emplace_back(stat, Texts{std::to_string(vm.worldId)});
        return side;
    }

    void CheckHost() {
        const std::string h = "the host's ";
        AtMost(One(kCpuCapacityUsageHost, {}, h), One(kCpuCapacityProvisionedHost, {}, h));
        AtMost(One(kCpuCapacityUsageHost, {}, h), One(kCpuCapacityDemandHost, {}, h));
        // The listed sources are named in the Contradiction when the host's usage itself was not
        // given.
        AtMost(OfVms(kCpuCapacityUsageVm, Name(kCpuCapacityUsageVm)),
               One(kCpuCapacityUsageHost, {}, h, {{kCpuCapacityProvisionedHost, {}}, {kCpuCorecountProvisionedHost, {}}}));
        AtMost(One(kCpuCorecountUsageHost, {}, h), One(kCpuCorecountProvisionedHost, {}, h));
        int64_t vcpus = 0;
        for (const auto& vm : host_.vms) vcpus += vm.vcpus;
        const Side running = One(kCpuCorecountUsageHost, {}, h);
        // Running cores may not exceed all VMs' vCPUs together: with VMs of 2 and 4 vCPUs, a count
        // of 7 breaks the rule.
        if (Total(running) > vcpus) Broken({&running}, Text(running) + " is above the VMs' vCPU count (" + std::to_string(vcpus) + ")");

        AtMost(One(kMemCapacityUsageHost, {}, h), One(kMemCapacityUsableHost, {}, h));
        AtMost(One(kMemCapacityUsableHost, {}, h), One(kMemCapacityProvisionedHost, {}, h));
        Side consumed = Sum(h + Name(kMemConsumedVmsHost) + " + " + Name(kMemConsumedUserworldsHost));
        // The two consumed figures are set as keys by hand, so their total is shown with "in all".
        consumed.keys = {ValueKey(kMemConsumedVmsHost, {}), ValueKey(kMemConsumedUserworldsHost, {})};
        AtMost(consumed, One(kMemCapacityUsageHost, {}, h));
        AtMost(OfVms(kMemCapacityUsageVm, Name(kMemCapacityUsageVm)),
               One(kMemCapacityUsageHost, {}, h, {{kMemCapacityUsableHost, {}}, {kMemCapacityProvisionedHost, {}}}));
        AtMost(OfVms(kMemCapacityEntitlementVm, Name(kMemCapacityEntitlementVm)), One(kMemCapacityProvisionedHost, {}, h));

        AtMost(One(kPowerCapacityUsageHost, {}, h), One(kPowerCapacityUsableHost, {}, h));
        AtMost(OfVms(kPowerCapacityUsageVm, Name(kPowerCapacityUsageVm)),
               One(kPowerCapacityUsageHost, {}, h,
                   {{kPowerCapacityUsableHost, {}}, {kCpuCorecountProvisionedHost, {}}, {kCpuCapacityProvisionedHost, {}}}));
        PercentOf(One(kPowerCapacityUsagePctHost, {}, h), One(kPowerCapacityUsageHost, {}, "its "),
                  One(kPowerCapacityUsableHost, {}, "its "));

        if (!host_.pnics.empty()) {  // else the VMs' traffic stays within the host
            AtMost(One(kNetThroughputUsageHost, {}, h), One(kNetThroughputUsableHost, {}, h));
            AtMost(One(kNetThroughputUsableHost, {}, h), One(kNetThroughputProvisionedHost, {}, h));
        }
        // Each pNIC's values are keyed by its name alone.
        for (const auto& n : host_.pnics) {
            const std::string nic = "pNIC \"" + n + "\"'s ";
            AtMost(One(kNetThroughputUsagePNic, {n}, nic), One(kNetThroughputUsablePNic, {n}, nic));
            AtMost(One(kNetThroughputUsablePNic, {n}, nic), One(kNetThroughputProvisionedPNic, {n}, nic));
        }
    }

    void CheckStorage() {
        const std::string h = "the host's ";
        Side paths = Sum("its storage paths' " + Name(kStoragePathThroughputUsageStoragePath));
        for (const auto& p : host_.paths) paths.keys.emplace_back(kStoragePathThroughputUsageStoragePath, Texts{p});
        // Sources hold every path value plus every adapter's throughput, so a host figure that was
        // not given is tied to whichever of these was given first.
        std::vector<ValueKey> sources = paths.keys;
        for (const auto& a : host_.adapters) sources.emplace_back(kStorageAdapterThroughputUsagStorageAdapter, Texts{a});
        AtMost(OfVms(kDiskThroughputUsageVm, Name(kDiskThroughputUsageVm)), One(kDiskThroughputUsageHost, {}, h, sources));
        // Without paths the host figure has nothing to be summed from, so only the VM bound above
        // applies to it.
        if (!host_.paths.empty()) SumOf(One(kDiskThroughputUsageHost, {}, h), paths);

        for (const auto& lun : host_.luns) {
            Side vms = Sum("the VMs' " + Name(kDiskScsiReservationConflictsVmLun) + " on it");
            for (const auto& vm : host_.vms) {
                // Only VMs that list this LUN count toward it, each keyed by world id and LUN
                // name.
                if (std::find(vm.luns.begin(), vm.luns.end(), lun) != vm.luns.end()) {
                    vms.keys.emplace_back(kDiskScsiReservationConflictsVmLun, Texts{std::to_string(vm.worldId), lun});
                }
            }
            AtMost(vms, One(kDiskScsiReservationConflictsHostLun, {lun}, "LUN \"" + lun + "\"'s "));
        }

        for (const auto& a : host_.adapters) {
            const std::string its = "adapter \"" + a + "\"'s ";
            Side own = Sum("its storage paths' " + Name(kStoragePathThroughputUsageStoragePath));
            for (const auto& p : host_.paths) {
                // A path belongs to the adapter when its name starts with the adapter name
                // followed by ':', so adapter "a1" takes "a1:x" but not "a10:x".
                if (p.compare(0, a.size() + 1, a + ":") == 0) own.keys.emplace_back(kStoragePathThroughputUsageStoragePath, Texts{p});
            }
            AtMost(One(kStorageAdapterOutstandingIOsStorageAdapter, {a}, its), One(kStorageAdapterQueueDepthStorageAdapter, {a}, its));
            PercentOf(One(kStorageAdapterOIOsPctStorageAdapter, {a}, its), One(kStorageAdapterOutstandingIOsStorageAdapter, {a}, "its "),
                      One(kStorageAdapterQueueDepthStorageAdapter, {a}, "its "));
            // Runs even for an adapter without paths, where the empty sum leaves 0 as the only
            // throughput that passes.
            SumOf(One(kStorageAdapterThroughputUsagStorageAdapter, {a}, its), own);
            // Only adapters without paths go on to the idle check below.
            if (!own.keys.empty()) continue;
            for (long stat : {kStorageAdapterOutstandingIOsStorageAdapter, kStorageAdapterQueuedStorageAdapter}) {
                const Side idle = One(stat, {a}, its);
                if (Total(idle) != 0) Broken({&idle}, Text(idle) + " is not 0 though it has no storage paths");
            }
        }

        for (const auto& p : host_.paths) {
            // The adapter name is the text before the first ':', or the whole path name when it
            // has no colon.
            const std::string adapter = p.substr(0, p.find(':'));
            if (std::find(host_.adapters.begin(), host_.adapters.end(), adapter) != host_.adapters.end()) continue;
            // Carries the path rather than a value key.
            Contradiction c;
            c.path = p;
            c.message = "storage path \"" + p + "\" names no listed storage adapter (\"" + adapter + "\")";
            out_.push_back(std::move(c));
        }
    }

    const Host& host_;
    std::vector<Contradiction> out_;
};

}  // namespace

// Each call builds a fresh Checker, so nothing carries over between hosts.
std::vector<Contradiction> Contradictions(const Host& host) { return Checker(host).Run(); }

}  // namespace Sim
