/*
 * Finds the VM world group that keys a virtual disk level's vSCSI handles, taking it from the
 * instance one level up.
 */
#include "retrieval/VscsiLevel.h"

#include "logging/LogGate.h"
#include "retrieval/NumberText.h"

namespace StatsRegistry {

bool WorldGroupOfDiskLevel(WalkContext& context, unsigned int level, std::vector<std::string> const& instances,
                           unsigned long long& worldGroupId) {
    // Level 0 is refused before anything reads level - 1, which would wrap around as an unsigned
    // value.
    if (level == 0 || !context.plan[level].afterVm) {
        Log::Write(context.logger, Log::kWarning, "no VM attr before vSCSI(%1:%2)",
                   Log::Int{static_cast<int32_t>(context.statId)}, Log::UInt{level});
        return false;
    }
    const LevelKey& vm = context.keys[level - 1];
    // A number the walk already knows is taken as it is, and only otherwise is the text parsed.
    if (vm.hasUnsigned) {
        worldGroupId = vm.unsignedValue;
        return true;
    }
    if (!NumberText::ParseUnsigned64(instances[level - 1], worldGroupId)) {
        Log::Write(context.logger, Log::kWarning, "failed to convert %1 to int", Log::Str{instances[level - 1]});
        return false;
    }
    return true;
}

}  // namespace StatsRegistry
