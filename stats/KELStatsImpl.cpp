// Every member is a thin entry into the retrieval steps (retrieval/) or the stat list
// (catalogue/StatList.h): a single step makes a walk context of its own, started on its list.
#include "stats/KELStatsImpl.h"

#include "catalogue/StatList.h"
#include "retrieval/AttributeWalk.h"
#include "retrieval/EntryChecks.h"
#include "retrieval/InstanceEnumeration.h"
#include "retrieval/PathPreparation.h"
#include "retrieval/RequestGrouping.h"
#include "retrieval/StatSetRead.h"
#include "retrieval/WalkContext.h"

namespace StatsRegistry {

// The logger is fetched here, and whatever that throws leaves the constructor.
KELStatsImpl::KELStatsImpl() {
    Plinth::Service::GetApp()->GetLogService()->GetLogger("KELStatsImpl", logger);
}

KELStatsImpl::~KELStatsImpl() = default;

void KELStatsImpl::GetStatsList(Plinth::RefVector<StatDef>& statDefs) {
    // Each entry fills the code caches before the catalogue or any step is reached.
    EnsureCodeCaches();
    Catalogue::AppendStatDefs(statDefs);
}

void KELStatsImpl::GetStatValues(Plinth::RefVector<StatInstance> const& requests,
                                 Plinth::RefVector<StatInstanceValue>& values) {
    EnsureCodeCaches();
    ReadRequests(logger.Get(), requests, values);
}

bool KELStatsImpl::PrepareKelPath(TarnCtl::Util::Sysinfo& accessor, long statId,
                                  std::vector<std::string> const& attrInstances, unsigned int count) {
    EnsureCodeCaches();
    // The second check runs only when the first admits, so a refused call logs one message and
    // returns false before any context is made.
    if (!EntryChecks::AdmitList(logger.Get(), statId, attrInstances.size()) ||
        !EntryChecks::AdmitPath(logger.Get(), statId, count, attrInstances.size())) {
        return false;
    }
    // A fresh context for each call keeps nothing between calls and shares nothing between
    // threads.
    WalkContext context(logger.Get());
    context.StartGroup(statId, attrInstances);
    return PreparePath(context, accessor, attrInstances, count);
}

bool KELStatsImpl::RetrieveKelStatAttrInstance(unsigned int node, long statId,
                                               std::vector<std::string> const& attrInstances, unsigned int attrIndex,
                                               std::vector<std::string>& instanceList) {
    EnsureCodeCaches();
    if (!EntryChecks::AdmitList(logger.Get(), statId, attrInstances.size()) ||
        !EntryChecks::AdmitListing(logger.Get(), statId, attrIndex, attrInstances.size())) {
        return false;
    }
    WalkContext context(logger.Get());
    context.StartGroup(statId, attrInstances);
    // `numbers` and `numeric` serve ListLevel only and are dropped on return; the caller gets
    // `instanceList` alone.
    std::vector<unsigned long long> numbers;
    bool numeric = false;
    return ListLevel(context, node, attrInstances, attrIndex, instanceList, numbers, numeric, true);
}

void KELStatsImpl::GetStatValue(std::set<long> const& statIds, long statId, unsigned int node,
                                std::vector<std::string> const& requested, std::vector<std::string>& working,
                                unsigned int level, Plinth::RefVector<StatInstanceValue>& values) {
    EnsureCodeCaches();
    // AdmitWalk holds requested and working to one length, so the walk can index both by level.
    if (!EntryChecks::AdmitList(logger.Get(), statId, requested.size()) ||
        !EntryChecks::AdmitWalk(logger.Get(), statId, requested.size(), working.size())) {
        return;
    }
    WalkContext context(logger.Get());
    // The context is started on `working`, the list the walk fills in, not on `requested`.
    context.StartGroup(statId, working);
    WalkGroup(context, StatIdBits::Of(statIds), node, requested, working, level, values);
}

bool KELStatsImpl::RetrieveStatValues(std::set<long> const& statIds, long statId, unsigned int node,
                                      std::vector<std::string> const& attrInstances,
                                      Plinth::RefVector<StatInstanceValue>& values) {
    EnsureCodeCaches();
    // Only the length is checked: a list shorter than the stat's levels is read as a partial path.
    if (!EntryChecks::AdmitList(logger.Get(), statId, attrInstances.size())) return false;
    WalkContext context(logger.Get());
    context.StartGroup(statId, attrInstances);
    return ReadStatSet(context, StatIdBits::Of(statIds), node, attrInstances, values);
}

}  // namespace StatsRegistry
