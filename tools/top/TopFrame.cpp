/*
 * Maps sort keys to their letters and names, orders a sample's VMs into a frame, and marks each VM
 * of a frame against the frame before. MakeFrame sorts by the field KeyValue picks; MarkChanges
 * then compares by moid, so callers build a frame first and mark it after.
 */
#include "tools/top/TopFrame.h"

#include <algorithm>
#include <map>

namespace Tool::Top {
namespace {

Value KeyValue(const VmValues& vm, SortKey key) {
    switch (key) {
        case SortKey::Cpu: return vm.cpuMhz;
        case SortKey::Memory: return vm.memKb;
        case SortKey::Disk: return vm.diskKbps;
        case SortKey::Network: return vm.netKbps;
    }
    // Reached only with a value outside the enum; its empty value sorts last.
    return std::nullopt;
}

}  // namespace

const std::vector<SortKeyName>& SortKeys() {
    static const std::vector<SortKeyName> keys{{SortKey::Cpu, 'c', "cpu"},
                                               {SortKey::Memory, 'm', "memory"},
                                               {SortKey::Disk, 'd', "disk"},
                                               {SortKey::Network, 'n', "network"}};
    return keys;
}

std::optional<SortKey> SortKeyOf(const std::string& text) {
    for (const auto& k : SortKeys()) {
        if (text == k.name || text == std::string(1, k.letter)) return k.key;
    }
    return std::nullopt;
}

const char* NameOf(SortKey key) {
    for (const auto& k : SortKeys()) {
        if (k.key == key) return k.name;
    }
    return "";
}

Frame MakeFrame(Sample sample, SortKey key) {
    Frame frame{sample.host, std::move(sample.vms), key};
    std::sort(frame.vms.begin(), frame.vms.end(), [key](const VmValues& a, const VmValues& b) {
        const Value va = KeyValue(a, key);
        const Value vb = KeyValue(b, key);
        // A VM with a value comes before one without; equal values, or two empty ones, fall back
        // to moid order, which makes the order total and the same from frame to frame.
        if (va.has_value() != vb.has_value()) return va.has_value();
        if (va && *va != *vb) return *va > *vb;
        return a.moid < b.moid;
    });
    return frame;
}

void MarkChanges(std::vector<VmValues>& now, const std::vector<VmValues>& before) {
    std::map<std::string, const VmValues*> byMoid;
    // emplace keeps the first VM of a moid when one appears twice.
    for (const auto& vm : before) byMoid.emplace(vm.moid, &vm);
    for (auto& vm : now) {
        const auto was = byMoid.find(vm.moid);
        if (was == byMoid.end()) {
            vm.change = Change::New;
        } else {
            const bool same = was->second->worldIds == vm.worldIds && was->second->worldGroupId == vm.worldGroupId;
            vm.change = same ? Change::Same : Change::Identity;
        }
    }
}

}  // namespace Tool::Top
