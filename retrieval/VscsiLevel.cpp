#include "retrieval/VscsiLevel.h"

#include "platform/LogGate.h"
#include "retrieval/NumberText.h"
#include "tarnstats/KELStats.h"

namespace StatsRegistry {

bool WorldGroupOfVscsiLevel(Plinth::Service::Logger* logger, long statId, unsigned int level,
                            std::vector<std::string> const& instances, unsigned long long& worldGroupId) {
    if (level == 0 || !KELStats::IsPrevAttrVm(statId, level)) {
        Log::Write(logger, Log::kWarning, "no VM attr before vSCSI(%1:%2)", Log::Int{static_cast<int32_t>(statId)},
                   Log::UInt{level});
        return false;
    }
    if (!NumberText::ParseUnsigned64(instances[level - 1], worldGroupId)) {
        Log::Write(logger, Log::kWarning, "failed to convert %1 to int", Log::Str{instances[level - 1]});
        return false;
    }
    return true;
}

}  // namespace StatsRegistry
