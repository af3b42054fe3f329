#include "retrieval/InstanceEnumeration.h"

#include "Keel/KeelException.h"
#include "TarnCtl/Sysinfo.h"
#include "logging/LogGate.h"
#include "retrieval/NumberText.h"
#include "retrieval/PathPreparation.h"
#include "tarnstats/KELStats.h"
#include "tarnstats/StatRecords.h"
#include "tarnstats/SysinfoSchema.h"

namespace StatsRegistry {

bool ListLevel(WalkContext& context, unsigned int node, std::vector<std::string> const& attrInstances,
               unsigned int attrIndex, std::vector<std::string>& instanceList, std::vector<unsigned long long>& numbers,
               bool& numeric, bool numericTexts) {
    // The instances of level k sit at the instance node n - k - 1 steps above the stat's node.
    const size_t levels = attrInstances.size();
    unsigned int listed = node;
    for (size_t step = attrIndex + 1; step < levels && listed < kelMaxNodes; ++step) {
        listed = static_cast<unsigned int>(kelNodesLookupTab[listed].parent);
    }

    TarnCtl::Util::Sysinfo accessor(listed);
    if (!attrInstances.empty() && !PreparePath(context, accessor, attrInstances, attrIndex)) return false;

    // A listing without instances has no plan of its levels: the level's code comes from the cache.
    const long dataType = attrIndex < context.plan.size() ? context.plan[attrIndex].dataType
                                                          : KELStats::GetDataType(context.statId, attrIndex);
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
        Log::Write(context.logger, Log::kWarning, "failed to list attribute instance: %1", Log::Str{text});
        Log::Write(context.logger, Log::kWarning, "stat Id: %1, index: %2, type: %3",
                   Log::Int{static_cast<int32_t>(context.statId)}, Log::UInt{attrIndex},
                   Log::Int{static_cast<int32_t>(dataType)});
        return false;
    } catch (...) {
        instanceList.clear();
        throw;
    }
    instanceList.clear();
    Log::Write(context.logger, Log::kWarning, "unknown attribute list data type");
    return false;
}

}  // namespace StatsRegistry
