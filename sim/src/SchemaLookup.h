// Internal: the few lookups in the exported schema tables that the simulator's messages and
// records need (the client layer has the full set for display).
//
// Guarantees: pure lookups over constant tables. A value that the enumeration lacks gives its
// decimal text; a type the schema lacks gives null.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnstats/SysinfoSchema.h"

namespace Sim {
namespace detail {

// The type record named `name`, or null.
const StatsRegistry::KelTypeDef* SchemaType(const char* name);
// The display text of `value` in the enumeration named `enumName`.
std::string SchemaEnumText(const char* enumName, int64_t value);
// The instance nodes a read of `node` takes keys for, from the top down.
std::vector<unsigned> KeyLevels(unsigned node);

}  // namespace detail
}  // namespace Sim
