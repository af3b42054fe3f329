// The frame model of `tarnstats top`: what one screen shows, built from one sample of the host.
//
// A sample holds the host's own values and one entry per VM (in the host's order), each value
// as the library gives it, or none when the host gave none. A frame is the sample with its VMs
// sorted by a key: the key's value from high to low, VMs without a value last, ties in the
// order of their managed object ids. The host line carries the host's own values (not the sum of
// its VMs', which leaves out what the host spends on itself).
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

// A VM's values, in the units of the kernel.
struct VmValues {
    std::string moid;
    std::string name;  // "" when the host knows none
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

}  // namespace Tool::Top
