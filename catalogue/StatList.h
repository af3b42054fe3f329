// The stat list: one StatDef per stat of the catalogue, in stat id order.
//
// AppendStatDefs appends kStatCount new StatDefs to `statDefs` (what it held stays), each the only
// holder of its record: name, id, value type, unit, rollup type, label and description from the
// stat's catalogue record, and one StatAttribute per level of GetStatLevels (StatLevels.h), with
// the attribute type "vm" and the object type SR_OBJECTTYPE_VIRTUALMACHINE for a VM level (a
// synthetic one, or one whose id-map type maps a VM moid to a world or world group id), else
// "unknown type" and -1. Each StatDef's attribute list has exactly its size as capacity.
// Logs nothing. THROWS std::bad_alloc; the StatDefs appended before stay.
#pragma once

#include "Plinth/Ref.h"
#include "tarnstats/StatRecords.h"

namespace StatsRegistry {
namespace Catalogue {

void AppendStatDefs(Plinth::RefVector<StatDef>& statDefs);

}  // namespace Catalogue
}  // namespace StatsRegistry
