#include "retrieval/RequestGrouping.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "logging/LogGate.h"
#include "retrieval/AttributeWalk.h"
#include "retrieval/EntryChecks.h"
#include "retrieval/UniqueStatKelPath.h"
#include "retrieval/WalkContext.h"
#include "tarnstats/KELStats.h"
#include "tarnstats/StatCatalogue.h"

namespace StatsRegistry {

void ReadRequests(Plinth::Service::Logger* logger, Plinth::RefVector<StatInstance> const& requests,
                  Plinth::RefVector<StatInstanceValue>& values) {
    values.reserve(values.size() + requests.size());

    // Groups in key order. Lists that differ but join to the same key (a string holding a line
    // feed) share a key and stay separate groups, in the order they first appeared. Each group
    // also notes the list of the request that opened it (equal to its own, and alive for the whole
    // call), which the walk reads as the requested list; the group's copy becomes the walk's
    // working list.
    struct Group {
        UniqueStatKelPath path;
        const std::vector<std::string>* requested;
    };
    std::multimap<std::string, Group> groups;
    for (size_t index = 0; index < requests.size(); ++index) {
        const StatInstance* request = requests[index].Get();
        if (request == nullptr) {
            Log::Write(logger, Log::kWarning, "empty request reference at index %1 skipped",
                       Log::UInt{static_cast<uint32_t>(index)});
            continue;
        }
        const long statId = request->statId;
        if (!EntryChecks::AdmitStat(logger, statId) || !EntryChecks::AdmitCount(logger, statId, request->attrInstances.size(), true)) {
            continue;
        }

        const unsigned int node = statIdMap[statId];
        std::string key = UniqueStatKelPath::GetUniqueKey(node, request->attrInstances);
        auto range = groups.equal_range(key);
        auto group = range.first;
        while (group != range.second && group->second.path.attrInstances != request->attrInstances) ++group;
        if (group != range.second) {
            group->second.path.statIds.insert(statId);
        } else {
            groups.emplace_hint(range.second, std::move(key),
                                Group{UniqueStatKelPath(node, request->attrInstances, statId), &request->attrInstances});
        }
    }

    WalkContext context(logger);
    for (auto& entry : groups) {
        UniqueStatKelPath& group = entry.second.path;
        std::vector<std::string> working(std::move(group.attrInstances));
        context.StartGroup(*group.statIds.begin(), working);
        WalkGroup(context, StatIdBits::Of(group.statIds), group.node, *entry.second.requested, working, 0, values);
    }
}

}  // namespace StatsRegistry
