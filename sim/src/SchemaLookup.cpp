/*
 * Linear lookups in the exported schema tables. They find a type record by name, give an
 * enumeration value's display text, and list a node's instance levels by walking parent links up
 * to the root.
 */
#include "SchemaLookup.h"

#include <algorithm>
#include <cstring>

namespace Sim {
namespace detail {

const StatsRegistry::KelTypeDef* SchemaType(const char* name) {
    for (uint32_t i = 0; i < kelMaxTypeDefs; ++i) {
        const auto& t = kelTypeDefsLookupTab[i];
        if (t.name != nullptr && std::strcmp(t.name, name) == 0) return &t;
    }
    return nullptr;
}

std::string SchemaEnumText(const char* enumName, int64_t value) {
    const auto* t = SchemaType(enumName);
    if (t != nullptr && t->kind == StatsRegistry::KEL_KIND_ENUM && t->elemIndexOrTable.elements != nullptr) {
        for (uintptr_t i = 0; i < t->elemTypeOrCount.count; ++i) {
            const auto& e = t->elemIndexOrTable.elements[i];
            // A matching element with no text gives an empty string, not the number.
            if (e.value == value) return e.text ? e.text : "";
        }
    }
    return std::to_string(value);
}

std::vector<unsigned> KeyLevels(unsigned node) {
    std::vector<unsigned> levels;
    // The walk stops on reaching node 0, so the root is never listed as a level; it relies on
    // parent links reaching 0.
    for (unsigned at = node; at != 0; at = static_cast<unsigned>(kelNodesLookupTab[at].parent)) {
        if (kelNodesLookupTab[at].isInstance) levels.push_back(at);
    }
    // Levels are collected bottom up, then reversed so the topmost instance node comes first.
    std::reverse(levels.begin(), levels.end());
    return levels;
}

}  // namespace detail
}  // namespace Sim
