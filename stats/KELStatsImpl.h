// The implementation of the stats interface, and the exported entries to the steps of value
// retrieval.
//
// Internal: consumers reach it only through KELStats and the factory. Its members stay exported
// (the host's management agent resolves them by name). Each member is a thin entry into one step
// of retrieval/ (or the stat list of catalogue/StatList.h): the very path GetStatValues takes, on a
// walk context of its own started on the member's list (retrieval/WalkContext.h).
//
// A KELStatsImpl holds only its logger ("KELStatsImpl"); every call works from the catalogue, the
// code caches and its arguments. Each retrieval step below returns false after logging why at
// level 8 through that logger (unless stated otherwise) and drops only what it was asked for.
// REQUIRES for every step: the code caches are filled (KELStats::EnsureCodeCaches), `statId`
// is a valid stat id whose read node is `node`, and no instance list is longer than the stat's
// levels.
// Exceptions: only Keel::Lib::KeelException from a List or Get is caught, where stated; anything
// else (allocation failures, exceptions from binding an accessor or adding a key) passes to the
// caller, with every accessor, buffer and list of the step released.
// Threads: the members keep no state between calls; any number of threads may call them at once.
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

    // Appends to `accessor` one typed instance path component per attribute level below `count`:
    // a string level its text, an integer level its signed 64-bit value; VM moid levels add none.
    // REQUIRES: attrInstances holds at least `count` entries.
    // Returns false after logging "failed to convert %1 to int" (an integer level whose text is no
    // decimal number in range) or "unknown attribute data type: %1"; the accessor then holds the
    // components added before the failing level.
    // THROWS what AddInstancePath throws, and std::bad_alloc.
    bool PrepareKelPath(TarnCtl::Util::Sysinfo& accessor, long statId,
                        std::vector<std::string> const& attrInstances, unsigned int count);

    // Lists the instances of level `attrIndex` below the levels fixed in attrInstances[0,
    // attrIndex): binds an accessor to that level's instance node (reached by parent links from
    // `node`), prepares the path and lists it. On true `instanceList` holds the instances in the
    // kernel's order, numbers as decimal text; on false it is empty or unchanged.
    // Logs "failed to list attribute instance: %1" then "stat Id: %1, index: %2, type: %3" when
    // the List throws KeelException (caught), "unknown attribute list data type" for a level that
    // is neither text nor integer, and what PrepareKelPath logs.
    // REQUIRES: attrIndex < attrInstances.size().
    bool RetrieveKelStatAttrInstance(unsigned int node, long statId, std::vector<std::string> const& attrInstances,
                                     unsigned int attrIndex, std::vector<std::string>& instanceList);

    // The attribute walk of one request group, from `level` down, depth first: a "*" level is
    // listed (with the trace "attr list count %1" at level 64) and walked once per instance; a
    // virtual disk level named by device name is mapped to its handle through KELIdMapper; a
    // complete path is read by RetrieveStatValues. `requested` is the group's list as asked,
    // `working` the concrete list being built (same length; levels from `level` on are
    // overwritten). A failure drops the paths below the level where it happened and nothing else.
    // Logs what the steps log, and "no VM attr before vSCSI(%1:%2)" or "failed to convert %1 to
    // int" when the level before a virtual disk level is no VM or not a number.
    void GetStatValue(std::set<long> const& statIds, long statId, unsigned int node,
                      std::vector<std::string> const& requested, std::vector<std::string>& working,
                      unsigned int level, Plinth::RefVector<StatInstanceValue>& values);

    // Reads the stat set record of one concrete path (every level fixed, virtual disks by
    // handle) with one Get into a zero-filled buffer, and appends one result per entry whose stat
    // id is in `statIds`, in record order, carrying device names in place of handles.
    // Logs "failed to allocate SR GetStruct" (level 4) when the buffer cannot be had, "failed to
    // get kel stat set: %1" when the Get throws KeelException (caught), "stat set record of node
    // %1 counts %2 stats, room for %3" when the count exceeds the record (only the room is
    // decoded), "failed to convert id %1 to int" for a handle that is not a number, the vSCSI
    // messages of GetStatValue, and what PrepareKelPath and KELIdMapper::GetVscsiName log.
    // Nothing is appended on false.
    bool RetrieveStatValues(std::set<long> const& statIds, long statId, unsigned int node,
                            std::vector<std::string> const& attrInstances,
                            Plinth::RefVector<StatInstanceValue>& values);

    Plinth::Service::Logger* GetLogger() const noexcept { return logger.Get(); }

protected:
    Plinth::Ref<Plinth::Service::Logger> logger;
};

}  // namespace StatsRegistry
