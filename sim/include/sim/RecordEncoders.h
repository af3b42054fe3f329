// Encoders of the kernel records that the library reads (tarnstats/KernelRecords.h holds their
// formats and the decoders): what a stand-in for the kernel writes into its tree, and what tests
// write to feed the library malformed records.
//
// Each returns a new buffer; throws only std::bad_alloc.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tarnstats/KernelRecords.h"

namespace Sim {

namespace KernelRecords = StatsRegistry::KernelRecords;

// A record holding `entries` under the count word `count` (normally entries.size(); a different
// count makes a record whose word and room disagree).
inline std::vector<uint8_t> EncodeStatSet(uint32_t count, const std::vector<KernelRecords::StatSetEntry>& entries) {
    std::vector<uint8_t> bytes(KernelRecords::StatSetRecordSize(static_cast<unsigned int>(entries.size())));
    std::memcpy(bytes.data(), &count, sizeof count);
    unsigned char* at = bytes.data() + KernelRecords::kStatSetHeaderSize;
    for (const KernelRecords::StatSetEntry& e : entries) {
        std::memcpy(at, &e.statId, sizeof e.statId);
        std::memcpy(at + sizeof e.statId, &e.value, sizeof e.value);
        at += KernelRecords::kStatSetEntrySize;
    }
    return bytes;
}

inline std::vector<uint8_t> EncodeStatSet(const std::vector<KernelRecords::StatSetEntry>& entries) {
    return EncodeStatSet(static_cast<uint32_t>(entries.size()), entries);
}

// The record of a device name: its bytes, NUL-padded to KernelRecords::kVscsiNameSize. A longer name is kept
// whole (a record the kernel would never write, for tests of the reader).
inline std::vector<uint8_t> EncodeVscsiName(const std::string& name) {
    std::vector<uint8_t> bytes(name.size() < KernelRecords::kVscsiNameSize ? KernelRecords::kVscsiNameSize : name.size(), 0);
    std::memcpy(bytes.data(), name.data(), name.size());
    return bytes;
}

// The record of node hashes.
inline std::vector<uint8_t> EncodeNodeHashes(const KernelRecords::NodeHashes& hashes) {
    std::vector<uint8_t> bytes(KernelRecords::kNodeHashesSize);
    std::memcpy(bytes.data(), hashes.hashes, 8 * KernelRecords::kNodeHashSlots);
    std::memcpy(bytes.data() + 8 * KernelRecords::kNodeHashSlots, &hashes.count, 4);
    return bytes;
}

}  // namespace Sim
