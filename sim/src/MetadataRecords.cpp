/*
 * Fills a byte record, laid out by the schema type "StatsRegistry_Metadata", from the stat
 * metadata and attribute tables. It also stores one such record in a tree for each keyless leaf
 * whose output type is that schema type. StructWriter writes members by name at the offsets the
 * schema gives, in little-endian order. It skips members the schema lacks and members that would
 * run past the record, so the record follows the schema's layout. AddMetadataRecords looks up the
 * type once and calls MetadataRecord for each qualifying node.
 */
#include "sim/MetadataRecords.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "tarnstats/StatCatalogue.h"
#include "tarnstats/SysinfoSchema.h"
#include "SchemaLookup.h"

namespace Sim {
namespace {

using StatsRegistry::KelField;
using StatsRegistry::KelTypeDef;

// Writes the members of one structure value at `base` of a record.
class StructWriter {
public:
    // `base` is the byte offset of this structure inside `record`; the writer keeps references, so
    // the type and the vector must outlive it.
    StructWriter(const KelTypeDef& type, std::vector<uint8_t>& record, std::size_t base)
        : type_(type), record_(record), base_(base) {}

    void Int(const char* member, uint64_t value) {
        const KelField* f = Find(member);
        if (f == nullptr) return;
        // The value is written low byte first and cut to the member's size: 0x1234 in a 2-byte
        // member writes 0x34, then 0x12. A member wider than 8 bytes gets only its low 8 bytes;
        // the rest stays zero.
        const std::size_t size = f->typeDef->size < 8 ? f->typeDef->size : 8;
        for (std::size_t i = 0; i < size; ++i) record_[base_ + f->offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    void Text(const char* member, const char* text) {
        const KelField* f = Find(member);
        if (f == nullptr || f->typeDef->size == 0 || text == nullptr) return;
        // At most size - 1 bytes are copied and no terminator is written. The record starts
        // zeroed, so "abcdef" in a 4-byte member stores "abc" followed by the zero already there.
        const std::size_t n = std::min<std::size_t>(std::strlen(text), f->typeDef->size - 1);
        std::memcpy(record_.data() + base_ + f->offset, text, n);
    }
    // The member named `member` when it lies within the record; null otherwise.
    const KelField* Find(const char* member) const {
        const KelField* fields = type_.elemIndexOrTable.fields;
        for (uintptr_t i = 0; fields != nullptr && i < type_.elemTypeOrCount.count; ++i) {
            // The bound includes base_, so a member of a nested structure at a nonzero offset is
            // rejected when it would run past the end of the whole record.
            if (std::strcmp(fields[i].name, member) == 0 && base_ + fields[i].offset + fields[i].typeDef->size <= record_.size()) {
                return &fields[i];
            }
        }
        return nullptr;
    }
    std::size_t Base() const noexcept { return base_; }

private:
    const KelTypeDef& type_;
    std::vector<uint8_t>& record_;
    std::size_t base_;
};

}  // namespace

std::vector<uint8_t> MetadataRecord(long statId) {
    const KelTypeDef* type = detail::SchemaType("StatsRegistry_Metadata");
    // A missing type, or one that is not a structure, gives an empty record rather than a throw.
    if (type == nullptr || type->kind != StatsRegistry::KEL_KIND_STRUCT) return {};
    std::vector<uint8_t> record(type->size, 0);
    // statId indexes the table directly; AddMetadataRecords passes only values in [0, statIdMax).
    const auto& m = statMetadataTab[statId];
    StructWriter w(*type, record, 0);
    w.Text("name", m.name);
    w.Int("objectType", static_cast<uint32_t>(m.objectType));
    w.Int("transformType", static_cast<uint32_t>(m.transformType));
    w.Int("valueType", static_cast<uint32_t>(m.valueType));
    w.Int("unit", static_cast<uint32_t>(m.unit));
    w.Int("rollupType", static_cast<uint32_t>(m.rollupType));
    w.Int("statOptions", static_cast<uint32_t>(m.statOptions));
    w.Text("label", m.label);
    w.Text("description", m.description);
    w.Text("localization", m.localization);
    const KelField* attributes = w.Find("attributes");
    if (attributes == nullptr || attributes->typeDef->kind != StatsRegistry::KEL_KIND_ARRAY) return record;
    const KelTypeDef* elem = attributes->typeDef->elemTypeOrCount.elemType;
    if (elem == nullptr || elem->size == 0) return record;
    // The slot count comes from the array's byte size: a 256-byte array of 32-byte elements gives
    // 8 slots, and attributes past the eighth are dropped.
    const std::size_t slots = attributes->typeDef->size / elem->size;
    for (uint32_t j = 0; j < m.numAttributes && j < slots; ++j) {
        const auto& a = statAttributesTab[m.attributeIds[j]];
        // Each attribute gets its own writer, based at the array's offset plus j element sizes, so
        // its member offsets resolve inside that slot.
        StructWriter aw(*elem, record, attributes->offset + j * elem->size);
        aw.Int("idMapType", static_cast<uint32_t>(a.idMapType));
        aw.Int("type", static_cast<uint32_t>(a.type));
        aw.Text("name", a.name);
        aw.Int("allowWildCard", static_cast<uint32_t>(a.allowWildCard));
    }
    return record;
}

void AddMetadataRecords(Sim::Tree& tree) {
    const KelTypeDef* type = detail::SchemaType("StatsRegistry_Metadata");
    if (type == nullptr) return;
    for (uint32_t node = 0; node < kelMaxNodes; ++node) {
        const auto& n = kelNodesLookupTab[node];
        // Only leaves whose output type is exactly this schema type, and whose stat link is a
        // valid stat id, are filled.
        if (!n.isLeaf || n.outputTypeDef != type || n.statLink < 0 || static_cast<uint32_t>(n.statLink) >= statIdMax) continue;
        // A node below any instance level would need keys, so only keyless nodes get a record,
        // stored under the empty path.
        if (!detail::KeyLevels(node).empty()) continue;
        tree.SetRecord(node, {}, MetadataRecord(n.statLink));
    }
}

}  // namespace Sim
