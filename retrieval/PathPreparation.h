// Path preparation: the typed instance path components of a stat's levels, added to an accessor.
//
// PreparePath appends to `accessor` one component per level below `count` of the context's plan:
// a text level its text, an integer level its signed 64-bit value (the known number of
// context.keys when there is one, else the text parsed); a VM moid level adds none (it names a VM
// outside the sysinfo tree, and the next level still reads its own index).
// Returns true when every level was added. Returns false after logging at level 8 through the
// context's logger "failed to convert %1 to int" (an integer level whose text is no decimal number
// in the signed 64-bit range) or "unknown attribute data type: %1" (a level that is neither); the
// accessor then holds the components added before the failing level.
// REQUIRES: the context was started on a list of at least `count` texts that agree with
// attrInstances (its keys are theirs) and count <= context.plan.size().
// THROWS what AddInstancePath and logging throw.
#pragma once

#include <string>
#include <vector>

#include "TarnCtl/Sysinfo.h"
#include "retrieval/WalkContext.h"

namespace StatsRegistry {

// The levels PreparePath does not add from a known number (out of line: the uncommon way).
bool PrepareLevel(WalkContext& context, TarnCtl::Util::Sysinfo& accessor,
                  std::vector<std::string> const& attrInstances, unsigned int level);

// Inline for the walk's reads and listings, where every integer level's number is known.
inline bool PreparePath(WalkContext& context, TarnCtl::Util::Sysinfo& accessor,
                        std::vector<std::string> const& attrInstances, unsigned int count) {
    for (unsigned int i = 0; i < count; ++i) {
        if (context.plan[i].kind == LevelPlan::kInteger && context.keys[i].hasSigned) {
            accessor.AddInstancePath(context.keys[i].signedValue);
        } else if (!PrepareLevel(context, accessor, attrInstances, i)) {
            return false;
        }
    }
    return true;
}

}  // namespace StatsRegistry
