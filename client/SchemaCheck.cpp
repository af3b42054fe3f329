/*
 * Compares the node hashes that the host's kernel publishes with the compiled-in schema, for each
 * node the library reads, and words each mismatch.
 */
#include "client/SchemaCheck.h"

#include <cstdio>
#include <iostream>
#include <set>

#include "Keel/KeelException.h"
#include "TarnCtl/Sysinfo.h"
#include "tarnstats/KernelRecords.h"
#include "tarnstats/StatCatalogue.h"
#include "tarnstats/SysinfoSchema.h"
#include "client/SchemaView.h"
#include "client/UsageError.h"

namespace Client {
namespace {

namespace KernelRecords = StatsRegistry::KernelRecords;

std::string Hex(uint64_t value) {
    char text[24];
    // Zero-padded to 16 hex digits after "0x"; the 18 characters and the NUL fit the buffer.
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

std::vector<unsigned> NodesTheLibraryReads() {
    // The set keeps the ids in ascending order and each one once.
    std::set<unsigned> nodes{KernelRecords::kWorldGroupsNode, KernelRecords::kVscsiNode, KernelRecords::kVscsiNameNode};
    for (uint32_t stat = 0; stat < statIdMax; ++stat) {
        const unsigned node = statIdMap[stat];
        nodes.insert(node);
        // Adds each stat's read node and every instance node on its path to the root.
        for (unsigned level : InstanceLevels(node)) nodes.insert(level);
    }
    return {nodes.begin(), nodes.end()};
}

std::vector<SchemaMismatch> CheckSchema() {
    // The buffer starts zeroed, so any byte the accessor leaves unwritten decodes as 0.
    std::vector<uint8_t> record(KernelRecords::kNodeHashesSize, 0);
    TarnCtl::Util::Sysinfo accessor(KernelRecords::kNodeHashesNode);
    accessor.Get(record.data(), static_cast<unsigned>(record.size()));
    const KernelRecords::NodeHashes published = KernelRecords::DecodeNodeHashes(record.data(), record.size());
    std::vector<SchemaMismatch> out;
    for (unsigned node : NodesTheLibraryReads()) {
        SchemaMismatch m;
        m.node = node;
        m.expected = kelNodesLookupTab[node].hash;
        // A node at or past the published count, or past the decoded slot array, reads as 0 and is
        // reported as missing.
        m.found = node < published.count && node < KernelRecords::kNodeHashSlots ? published.hashes[node] : 0;
        if (m.found == m.expected) continue;
        m.kind = m.found == 0 ? SchemaMismatch::Kind::Missing : SchemaMismatch::Kind::Changed;
        out.push_back(m);
    }
    return out;
}

std::string MismatchText(const SchemaMismatch& m) {
    const std::string where = "node " + std::to_string(m.node) + " " + NodePath(m.node);
    if (m.kind == SchemaMismatch::Kind::Missing) return where + ": missing on the host";
    return where + ": changed: hash " + Hex(m.expected) + " here, " + Hex(m.found) + " on the host";
}

}  // namespace Client
