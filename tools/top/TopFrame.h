// The frame model of `tarnstats top`: what one screen shows, built from one sample of the host.
//
// A sample holds the host's own values and one entry per VM (in the host's order), each value
// as the library gives it, or none when the host gave none. A frame is the sample with its VMs
// sorted by a key: the key's value from high to low, VMs without a value last, ties in the
// order of their managed object ids. The host line carries the host's own values (not the sum of
// its VMs', which leaves out what the host spends on itself).
//
// A VM row is one instance of a VM: its moid, world ids and world group id. Against the sample
// before, a row is the same VM, a new one (a moid the sample before did not have) or one whose
// identity changed (other world ids or another world group: powered off and on again, a world id
// now given to another VM). Every value is the sample's own, as the library gives it: nothing is
// carried or differenced across samples, so no change of identity can bend a value. A VM that is
// gone has no row.
// Guarantees: pure functions; throw only std::bad_alloc.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Tool::Top {

using Value = std::optional<int64_t>;

// The host's values, in the units of the kernel.
struct HostValues {
    Value cpuMhz, cpuProvisionedMhz, cpuContentionPct;
    Value memKb, memUsableKb;
    Value diskKbps, diskLatencyMs;
    Value netKbps, netDrops;  // drops: the count of the kernel's last collection interval
};

// How a VM row stands to the sample before.
enum class Change { Same, New, Identity };

// A VM's identity and values, in the units of the kernel.
struct VmValues {
    std::string moid;
    std::string name;                // "" when the host knows none
    std::vector<uint64_t> worldIds;  // ascending; empty when unknown
    uint64_t worldGroupId = 0;
    Change change = Change::Same;
    Value cpuMhz, cpuContentionPct;
    Value memKb, memProvisionedKb;
    Value diskKbps, diskLatencyMs;
    Value netKbps, netDrops;  // drops: the count of the kernel's last collection interval
};

struct Sample {
    HostValues host;
    std::vector<VmValues> vms;
};

enum class SortKey { Cpu, Memory, Disk, Network };

struct SortKeyName {
    SortKey key;
    char letter;  // the keystroke that picks it
    const char* name;
};
// Every key, in the order the help lists them.
const std::vector<SortKeyName>& SortKeys();
// The key a keystroke or a name ("c" or "cpu") picks, or none.
std::optional<SortKey> SortKeyOf(const std::string& text);
const char* NameOf(SortKey key);

struct Frame {
    HostValues host;
    std::vector<VmValues> vms;  // sorted by `key`
    SortKey key = SortKey::Cpu;
};

Frame MakeFrame(Sample sample, SortKey key);

// Sets the change of every VM of `now` against `before`, the VMs of the sample before (matched by
// moid): New without a VM of its moid there, Identity when its world ids or world group differ,
// Same otherwise.
void MarkChanges(std::vector<VmValues>& now, const std::vector<VmValues>& before);

}  // namespace Tool::Top
