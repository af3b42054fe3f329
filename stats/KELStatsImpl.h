// The implementation of the stats interface, and the exported entries to the steps of value
// retrieval.
//
// Internal: consumers reach it only through KELStats and the factory. Its members stay exported
// (the host's management agent resolves them by name). Each member is a thin entry into one step
// of retrieval/ (or the stat list of catalogue/StatList.h): the very path GetStatValues takes, on a
// walk context of its own started on the member's list (retrieval/WalkContext.h). The steps'
// contracts (what they do, log and throw) are stated once, where the steps are declared; each
// member below names its step and the inputs it admits beyond that step's own REQUIRES.
//
// Every member fills the code caches first (KELStats::EnsureCodeCaches) and may be called with
// any stat id and lists: arguments outside what it admits (below) are refused by
// retrieval/EntryChecks.h (one message at level 8, result false, nothing bound, read or
// appended), never read past. `node` must be a node of the schema: binding an accessor to any
// other throws Keel::Lib::KeelException, which passes to the caller like the steps' own.
// A KELStatsImpl holds only its logger ("KELStatsImpl"); members keep no state between calls, and
// any number of threads may call them at once.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "Plinth/Service.h"
#include "tarnstats/KELStats.h"

namespace TarnCtl {
namespace Util {
class Sysinfo;
}
}  // namespace TarnCtl

namespace StatsRegistry {

class TARNSTATS_EXPORT KELStatsImpl : public virtual KELStats {
public:
    // THROWS what fetching the logger throws.
    KELStatsImpl();
    ~KELStatsImpl() override;

    void GetStatsList(Plinth::RefVector<StatDef>& statDefs) override;
    void GetStatValues(Plinth::RefVector<StatInstance> const& requests,
                       Plinth::RefVector<StatInstanceValue>& values) override;

    // PreparePath (retrieval/PathPreparation.h) of levels [0, count).
    // Admits: attrInstances of at most the stat's levels; count <= attrInstances.size().
    bool PrepareKelPath(TarnCtl::Util::Sysinfo& accessor, long statId,
                        std::vector<std::string> const& attrInstances, unsigned int count);

    // ListLevel (retrieval/InstanceEnumeration.h) of level attrIndex, numbers as decimal texts.
    // Admits: attrInstances of at most the stat's levels, attrIndex below its size; or an empty
    // list (no level fixed: `node` itself is listed) and attrIndex below the stat's levels.
    bool RetrieveKelStatAttrInstance(unsigned int node, long statId, std::vector<std::string> const& attrInstances,
                                     unsigned int attrIndex, std::vector<std::string>& instanceList);

    // WalkGroup (retrieval/AttributeWalk.h) from `level`; the walk reads its first stat's codes.
    // Admits: requested and working of one length, at most the stat's levels; any level (at or
    // past the end: one read of `working`); any statIds, the empty set included.
    void GetStatValue(std::set<long> const& statIds, long statId, unsigned int node,
                      std::vector<std::string> const& requested, std::vector<std::string>& working,
                      unsigned int level, Plinth::RefVector<StatInstanceValue>& values);

    // ReadStatSet (retrieval/StatSetRead.h) of one path.
    // Admits: attrInstances of at most the stat's levels (a shorter one is read as the partial path
    // it is); any statIds.
    bool RetrieveStatValues(std::set<long> const& statIds, long statId, unsigned int node,
                            std::vector<std::string> const& attrInstances,
                            Plinth::RefVector<StatInstanceValue>& values);

    Plinth::Service::Logger* GetLogger() const noexcept { return logger.Get(); }

protected:
    Plinth::Ref<Plinth::Service::Logger> logger;
};

}  // namespace StatsRegistry
