// The kernel records the library reads through the sysinfo accessor, and the node numbers it reads
// by fixed number rather than through the catalogue.
//
// Stat set record (the "StatsRegistry_GetStruct<N>" types of the schema): a 32-bit count, then
// entries of an unsigned 64-bit stat id and a signed 64-bit value, packed, in host byte order:
// 4 + 16 x N bytes for a set of N stats. The count is the kernel's word; a reader trusts it only
// as far as the record has room.
// Device name record (node kVscsiNameNode, "VSCSIKel_DevName"): kVscsiNameSize bytes, the name up
// to the first NUL, or all of them when there is none.
// Node hash record (node kNodeHashesNode, "KELCompatData"): kNodeHashSlots unsigned 64-bit
// hashes, the hash of node i at slot i, then a 32-bit count of the nodes the kernel has, in host
// byte order: kNodeHashesSize bytes. A slot at or past the count, or holding 0, stands for a node
// the kernel does not have.
//
// Everything here is inline and allocation-free except DecodeVscsiName, which returns a string
// (and may throw std::bad_alloc). The readers never read past the size they are given. The
// encoders, which only a stand-in for the kernel needs, are the simulator's (sim/RecordEncoders.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace StatsRegistry {
namespace KernelRecords {

// Nodes of the schema (indexes of kelNodesLookupTab) read by number.
constexpr unsigned int kWorldGroupsNode = 492;  // "worldGroups": one instance per world group id
constexpr unsigned int kVscsiNode = 1314;       // "vscsi": a world group's vSCSI handles
constexpr unsigned int kVscsiNameNode = 1315;   // "name": a handle's device name record

constexpr unsigned int kNodeHashesNode = 1;     // "sysInfoNodeHashes": the kernel's node hashes

constexpr unsigned int kVscsiNameSize = 16;
constexpr unsigned int kNodeHashSlots = 2048;
constexpr unsigned int kNodeHashesSize = 8 * kNodeHashSlots + 4;

constexpr unsigned int kStatSetHeaderSize = 4;
constexpr unsigned int kStatSetEntrySize = 16;

// Size of the record of a set of `entries` stats.
constexpr unsigned int StatSetRecordSize(unsigned int entries) {
    return kStatSetHeaderSize + kStatSetEntrySize * entries;
}

struct StatSetEntry {
    uint64_t statId;
    int64_t value;
};

// The count word of a record. REQUIRES: `record` holds at least kStatSetHeaderSize bytes.
inline uint32_t StatSetCount(const void* record) noexcept {
    uint32_t count;
    std::memcpy(&count, record, sizeof count);
    return count;
}

// Entries a record of `size` bytes has room for, whatever its count says.
constexpr unsigned int StatSetRoom(std::size_t size) {
    return size < kStatSetHeaderSize ? 0u : static_cast<unsigned int>((size - kStatSetHeaderSize) / kStatSetEntrySize);
}

// Entry `index` of a record. REQUIRES: index < StatSetRoom(size of the record).
inline StatSetEntry StatSetEntryAt(const void* record, unsigned int index) noexcept {
    const auto* at = static_cast<const unsigned char*>(record) + kStatSetHeaderSize + kStatSetEntrySize * index;
    StatSetEntry entry;
    std::memcpy(&entry.statId, at, sizeof entry.statId);
    std::memcpy(&entry.value, at + sizeof entry.statId, sizeof entry.value);
    return entry;
}

// The name a device name record of `size` bytes holds: up to the first NUL, at most
// kVscsiNameSize bytes.
inline std::string DecodeVscsiName(const void* record, std::size_t size) {
    const char* text = static_cast<const char*>(record);
    const std::size_t room = size < kVscsiNameSize ? size : kVscsiNameSize;
    std::size_t length = 0;
    while (length < room && text[length] != '\0') ++length;
    return std::string(text, length);
}

// The node hashes of a node hash record.
struct NodeHashes {
    uint64_t hashes[kNodeHashSlots];
    uint32_t count;
};

// Reads a record of `size` bytes; slots past the record's end read as 0 and a record too short
// for the count word gives the count 0.
inline NodeHashes DecodeNodeHashes(const void* record, std::size_t size) noexcept {
    NodeHashes out{};
    const auto* bytes = static_cast<const unsigned char*>(record);
    for (unsigned int i = 0; i < kNodeHashSlots && 8 * (i + 1) <= size; ++i) std::memcpy(&out.hashes[i], bytes + 8 * i, 8);
    if (size >= kNodeHashesSize) std::memcpy(&out.count, bytes + 8 * kNodeHashSlots, 4);
    return out;
}

}  // namespace KernelRecords
}  // namespace StatsRegistry
