// Does the host's kernel have the sysinfo nodes the library reads, as the library knows them?
//
// The kernel publishes a hash of each of its nodes at node 1 ("sysInfoNodeHashes",
// KernelRecords.h NodeHashes). CheckSchema reads that record through the sysinfo accessor and
// compares, for every node the library reads (NodesTheLibraryReads), the published hash with the
// compiled-in schema's (kelNodesLookupTab[node].hash). A node whose slot lies at or past the
// published count, or holds 0, is missing; one with another hash has changed. A host whose
// mismatch list is empty serves every value the library can read.
//
// Throws: CheckSchema throws Keel::Lib::KeelException when node 1 cannot be read (no tree, or a
// kernel that publishes no hashes), and std::bad_alloc.
// Thread safety: reads only constant tables and its own accessor; callable from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Client {

struct SchemaMismatch {
    enum class Kind { Changed, Missing };
    unsigned node = 0;
    Kind kind = Kind::Changed;
    uint64_t expected = 0;  // the compiled-in hash
    uint64_t found = 0;     // the host's (0 when missing)
};

// Every read node of the catalogue (statIdMap), the instance nodes above them, and the vSCSI
// nodes (worldGroups 492, vscsi 1314, name 1315), ascending, each once.
std::vector<unsigned> NodesTheLibraryReads();

// The mismatches in ascending node order; empty when the host matches.
std::vector<SchemaMismatch> CheckSchema();

// One line for a mismatch: "node 1580 /statsRegistry/...: changed: hash 0x... here, 0x... on the
// host" or "node 1315 /worldGroups/vscsi/name: missing on the host".
std::string MismatchText(const SchemaMismatch& mismatch);

}  // namespace Client
