/*
 * Adds one level's path component to an accessor according to the level's plan kind. PreparePath
 * uses it for every level whose signed number is not already known.
 */
#include "retrieval/PathPreparation.h"

#include "logging/LogGate.h"
#include "retrieval/NumberText.h"

namespace StatsRegistry {

bool PrepareLevel(WalkContext& context, TarnCtl::Util::Sysinfo& accessor,
                  std::vector<std::string> const& attrInstances, unsigned int level) {
    const LevelPlan& plan = context.plan[level];
    switch (plan.kind) {
        case LevelPlan::kNone: return true;
        case LevelPlan::kText: accessor.AddInstancePath(attrInstances[level]); return true;
        case LevelPlan::kInteger: {
            long long value = context.keys[level].signedValue;
            // A known signed number is used as is; otherwise the text is parsed, so "42" gives 42,
            // " 7x" gives 7 and "abc" fails.
            if (!context.keys[level].hasSigned && !NumberText::ParseSigned64(attrInstances[level], value)) {
                Log::Write(context.logger, Log::kWarning, "failed to convert %1 to int",
                           Log::Str{attrInstances[level]});
                return false;
            }
            accessor.AddInstancePath(value);
            return true;
        }
        // kOther leaves the switch and reaches the unknown-type log below, as any value not
        // handled above would.
        case LevelPlan::kOther: break;
    }
    Log::Write(context.logger, Log::kWarning, "unknown attribute data type: %1",
               Log::Int{static_cast<int32_t>(plan.dataType)});
    return false;
}

}  // namespace StatsRegistry
