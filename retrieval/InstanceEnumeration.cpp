#include <string>
#include <vector>

#include "Keel/KeelException.h"
#include "TarnCtl/Sysinfo.h"
#include "platform/LogGate.h"
#include "retrieval/NumberText.h"
#include "retrieval/WalkContext.h"
#include "stats/KELStatsImpl.h"
#include "tarnstats/SysinfoSchema.h"

namespace StatsRegistry {

bool ListLevel(WalkContext& context, unsigned int node, long statId, std::vector<std::string> const& attrInstances,
               unsigned int attrIndex, std::vector<std::string>& instanceList, std::vector<unsigned long long>& numbers,
               bool& numeric, bool numericTexts) {
    // The instances of level k sit at the instance node n - k - 1 steps above the stat's node.
    const size_t levels = attrInstances.size();
    unsigned int listed = node;
    for (size_t step = attrIndex + 1; step < levels && listed < kelMaxNodes; ++step) {
        listed = static_cast<unsigned int>(kelNodesLookupTab[listed].parent);
    }

    TarnCtl::Util::Sysinfo accessor(listed);
    if (!attrInstances.empty() && !PrepareKnownPath(context, accessor, statId, attrInstances, attrIndex)) return false;

    Plinth::Service::Logger* const logger = context.stats.GetLogger();
    const long dataType = KELStats::GetDataType(statId, attrIndex);
    // The list is filled over its old content (its strings keep their storage) and left empty
    // when the listing fails in any way.
    try {
        if (dataType == SR_PARAMTYPE_STRING) {
            accessor.List(instanceList);
            numeric = false;
            return true;
        }
        if (dataType == SR_PARAMTYPE_INT) {
            accessor.List(numbers);
            numeric = true;
            if (!numericTexts) return true;
            // Texts written in place, so that a reused list keeps its strings' storage.
            instanceList.resize(numbers.size());
            for (size_t i = 0; i < numbers.size(); ++i) {
                NumberText::SetUnsigned64(instanceList[i], numbers[i]);
            }
            return true;
        }
    } catch (Keel::Lib::KeelException& e) {
        instanceList.clear();
        const std::string text = e.GetMessage(0);
        Log::Write(logger, Log::kWarning, "failed to list attribute instance: %1", Log::Str{text});
        Log::Write(logger, Log::kWarning, "stat Id: %1, index: %2, type: %3", Log::Int{static_cast<int32_t>(statId)},
                   Log::UInt{attrIndex}, Log::Int{static_cast<int32_t>(dataType)});
        return false;
    } catch (...) {
        instanceList.clear();
        throw;
    }
    instanceList.clear();
    Log::Write(logger, Log::kWarning, "unknown attribute list data type");
    return false;
}

bool KELStatsImpl::RetrieveKelStatAttrInstance(unsigned int node, long statId,
                                               std::vector<std::string> const& attrInstances, unsigned int attrIndex,
                                               std::vector<std::string>& instanceList) {
    WalkContext context(*this);
    context.StartGroup(statId, attrInstances);
    std::vector<unsigned long long> numbers;
    bool numeric = false;
    return ListLevel(context, node, statId, attrInstances, attrIndex, instanceList, numbers, numeric, true);
}

}  // namespace StatsRegistry
