#include <string>
#include <vector>

#include "idmap/KELIdMapper.h"
#include "platform/LogGate.h"
#include "retrieval/NumberText.h"
#include "retrieval/VscsiLevel.h"
#include "stats/KELStatsImpl.h"

namespace StatsRegistry {

namespace {

// One walk's listings, one list per attribute level (lists[level]). A level's list is refilled for
// every path prefix that reaches the level, so its vector and strings are allocated once per walk
// instead of once per listing.
using LevelLists = std::vector<std::string>*;

// Levels whose lists live on the walk's stack; a longer instance list gets them from the heap.
constexpr size_t kInlineLevels = 4;

void Walk(KELStatsImpl& stats, std::set<long> const& statIds, long statId, unsigned int node,
          std::vector<std::string> const& requested, std::vector<std::string>& working, unsigned int level,
          Plinth::RefVector<StatInstanceValue>& values, LevelLists lists) {
    if (level >= requested.size()) {
        stats.RetrieveStatValues(statIds, statId, node, working, values);
        return;
    }

    if (requested[level] == "*") {
        std::vector<std::string>& instances = lists[level];
        if (!stats.RetrieveKelStatAttrInstance(node, statId, working, level, instances)) return;
        Log::Write(stats.GetLogger(), Log::kTrace, "attr list count %1",
                   Log::UInt{static_cast<uint32_t>(instances.size())});
        // Deeper levels use their own lists, so this one stays as listed while it is walked.
        for (const std::string& instance : instances) {
            working[level] = instance;
            Walk(stats, statIds, statId, node, requested, working, level + 1, values, lists);
        }
        return;
    }

    if (KELStats::GetIdMapType(statId, level) != SR_IDMAPTYPE_VDISK_TO_VSCSI_HANDLE) {
        Walk(stats, statIds, statId, node, requested, working, level + 1, values, lists);
        return;
    }

    // A virtual disk named by its device name: the kernel keys it by the handle within the VM's
    // world group, taken from the concrete instance of the level before.
    unsigned long long worldGroupId = 0;
    if (!WorldGroupOfVscsiLevel(stats.GetLogger(), statId, level, working, worldGroupId)) return;
    unsigned long long handle = 0;
    {
        KELIdMapper mapper;
        if (!mapper.GetVscsiId(worldGroupId, requested[level], handle)) return;
    }
    working[level].clear();
    NumberText::AppendUnsigned64(working[level], handle);
    Walk(stats, statIds, statId, node, requested, working, level + 1, values, lists);
}

}  // namespace

void KELStatsImpl::GetStatValue(std::set<long> const& statIds, long statId, unsigned int node,
                                std::vector<std::string> const& requested, std::vector<std::string>& working,
                                unsigned int level, Plinth::RefVector<StatInstanceValue>& values) {
    std::vector<std::string> inlineLists[kInlineLevels];
    std::vector<std::vector<std::string>> heapLists;
    LevelLists lists = inlineLists;
    if (requested.size() > kInlineLevels) {
        heapLists.resize(requested.size());
        lists = heapLists.data();
    }
    Walk(*this, statIds, statId, node, requested, working, level, values, lists);
}

}  // namespace StatsRegistry
