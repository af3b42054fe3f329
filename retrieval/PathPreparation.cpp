#include <string>

#include "TarnCtl/Sysinfo.h"
#include "platform/LogGate.h"
#include "retrieval/NumberText.h"
#include "retrieval/WalkContext.h"
#include "stats/KELStatsImpl.h"

namespace StatsRegistry {

bool KELStatsImpl::PrepareKelPath(TarnCtl::Util::Sysinfo& accessor, long statId,
                                  std::vector<std::string> const& attrInstances, unsigned int count) {
    const std::vector<long>& idMapTypes = KELStats::_sStatAttrIdMapType[static_cast<size_t>(statId)];
    const std::vector<long>& dataTypes = KELStats::_sStatAttrDataType[static_cast<size_t>(statId)];
    for (unsigned int i = 0; i < count; ++i) {
        // A VM moid level names a VM outside the sysinfo tree: no component, and the next level
        // still reads its own index.
        if (KELStats::IsVmMoid(static_cast<unsigned int>(idMapTypes[i]))) continue;
        const long dataType = dataTypes[i];
        if (dataType == SR_PARAMTYPE_STRING) {
            accessor.AddInstancePath(attrInstances[i]);
        } else if (dataType == SR_PARAMTYPE_INT) {
            long long value = 0;
            if (!NumberText::ParseSigned64(attrInstances[i], value)) {
                Log::Write(logger.Get(), Log::kWarning, "failed to convert %1 to int", Log::Str{attrInstances[i]});
                return false;
            }
            accessor.AddInstancePath(value);
        } else {
            Log::Write(logger.Get(), Log::kWarning, "unknown attribute data type: %1",
                       Log::Int{static_cast<int32_t>(dataType)});
            return false;
        }
    }
    return true;
}

bool PrepareKnownLevel(WalkContext& context, TarnCtl::Util::Sysinfo& accessor,
                       std::vector<std::string> const& attrInstances, unsigned int i) {
    const WalkContext::Level& level = context.plan[i];
    switch (level.kind) {
        case WalkContext::Level::kNone: return true;
        case WalkContext::Level::kText: accessor.AddInstancePath(attrInstances[i]); return true;
        case WalkContext::Level::kInteger: {
            long long value = context.keys[i].signedValue;
            if (!context.keys[i].hasSigned && !NumberText::ParseSigned64(attrInstances[i], value)) {
                Log::Write(context.stats.GetLogger(), Log::kWarning, "failed to convert %1 to int",
                           Log::Str{attrInstances[i]});
                return false;
            }
            accessor.AddInstancePath(value);
            return true;
        }
        case WalkContext::Level::kOther: break;
    }
    Log::Write(context.stats.GetLogger(), Log::kWarning, "unknown attribute data type: %1",
               Log::Int{static_cast<int32_t>(level.dataType)});
    return false;
}

}  // namespace StatsRegistry
