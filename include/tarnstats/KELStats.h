// The stats interface and its factory.
//
// Messages: the library writes through the host's core object library, to the loggers
// "KELStatsImpl" (retrieval) and "KELIdMapper" (virtual disk names) of the application's logging
// service, Plinth::Service::GetApp()->GetLogService(). A caller chooses where they go with
// LogService::SetSink (an empty sink: the library's default, one line on stderr) and which levels
// are written with LogService::SetAllLevels or Logger::SetLevels (errors and warnings by default).
// A message is formatted only when its level is enabled. Levels used: 4 (error), 8 (warning),
// 64 (trace).
//
// Exceptions: the library throws none of its own. What reaches a caller comes from below it:
// Keel::Lib::KeelException from binding an accessor (for example "no sysinfo tree installed", or a
// node the kernel does not know) or adding a key to its path, std::bad_alloc, and whatever the
// logging service throws. A KeelException from the kernel's listing or read of one path is caught,
// logged, and costs only that path's values. Whatever is thrown, nothing leaks and the caller's
// lists hold what was appended before.
//
// Threads: the code caches are filled once per process, completely, before they are visible, by
// the first GetStatsList or GetStatValues call (or EnsureCodeCaches). After that every operation
// only reads shared data: any number of threads may call at once, on one stats object or several.
// The logging service's rules apply to its sink.
#pragma once

#include <string>
#include <vector>

#include "Plinth/Object.h"
#include "Plinth/Ref.h"
#include "tarnstats/Export.h"
#include "tarnstats/StatRecords.h"

namespace StatsRegistry {

class TARNSTATS_EXPORT KELStats : public virtual Plinth::ObjectImpl {
public:
    virtual ~KELStats();

    // Appends one new StatDef per stat of the catalogue to `statDefs`, in stat id order (kStatCount
    // of them; what the list held stays). Each StatDef is held by the list alone. Its attributes
    // are the stat's levels as every request gives them: its catalogue attributes in order, with a
    // synthetic VM level ("vm", SR_IDMAPTYPE_VM_MOID, SR_PARAMTYPE_STRING, wildcard allowed) before
    // each vNIC port level (HasVmLevelBefore, tarnstats/StatCatalogue.h).
    // Requires nothing: fills the code caches first. Logs nothing.
    // THROWS std::bad_alloc; the StatDefs appended before stay in the list.
    virtual void GetStatsList(Plinth::RefVector<StatDef>& statDefs) = 0;

    // Answers `requests` by appending one StatInstanceValue per value found to `values` (what the
    // list held stays; the requests are not changed). A request names a stat id and one instance
    // text per level of the stat (GetStatsList): a concrete instance, or "*" for every instance the
    // kernel lists at that level. Integer levels take decimal texts; a virtual disk level takes
    // the disk's device name and the level before it the VM's world group id; a VM moid level
    // (before a vNIC port) takes any text, which is carried into the results but not checked: the
    // library does not know which VM a vNIC port belongs to, the caller attributes ports to VMs.
    // Each result holds a new StatInstance with the stat id and the concrete instance texts (device
    // names for virtual disks, decimal numbers for integer levels) and the kernel's value in the
    // stat's unit. Requests with the same stat's read node and the same instance texts are read
    // together, with one kernel read per concrete path; results come group by group, in an order
    // fixed by the groups' node and texts, each group's in the kernel's listing and record order.
    // Requires nothing: fills the code caches first. A request that cannot be answered is skipped
    // and logged at level 8 to "KELStatsImpl": "empty request reference at index %1 skipped",
    // "invalid statId: %1; expect [%2, %3)", "request for stat %1 has %2 instances, expect %3".
    // A path that fails while being walked or read gives no values, the others do, with one of
    // these messages (level 8 unless stated): "failed to convert %1 to int", "unknown attribute data
    // type: %1", "failed to list attribute instance: %1" then "stat Id: %1, index: %2, type: %3",
    // "unknown attribute list data type", "no VM attr before vSCSI(%1:%2)", "failed to convert id %1
    // to int", "failed to allocate SR GetStruct" (level 4), "failed to get kel stat set: %1",
    // "stat set record of node %1 counts %2 stats, room for %3" (the values that fit are given), and
    // the "KELIdMapper" messages of a virtual disk name that cannot be mapped; each listed level
    // traces "attr list count %1" at level 64.
    // THROWS Keel::Lib::KeelException (binding an accessor, adding a key), std::bad_alloc, and what
    // the logging service throws; the values appended before stay in the list.
    virtual void GetStatValues(Plinth::RefVector<StatInstance> const& requests,
                               Plinth::RefVector<StatInstanceValue>& values) = 0;

    // Whether an id-map type maps a VM moid to a world id (SR_IDMAPTYPE_VM_MOID_TO_WORLDID) or to a
    // world group id (SR_IDMAPTYPE_VM_MOID_TO_WORLDGROUPID). Never throws; logs nothing.
    static bool IsVmMoidToWid(unsigned int idMapType);
    // Whether an id-map type is SR_IDMAPTYPE_VM_MOID (a VM level outside the sysinfo tree).
    static bool IsVmMoid(unsigned int idMapType);
    // Whether an id-map type is SR_IDMAPTYPE_VNIC_TO_PORT_ID.
    static bool IsVnicToPort(unsigned int idMapType);
    // The id-map type (SRStatIdMappingType) and data type (SRStatParamType) of level `attrIndex` of
    // stat `statId`, from the code caches.
    // REQUIRES: the caches are filled, statId < kStatCount, attrIndex below the stat's level count.
    // No check is made. Never throws; logs nothing.
    static long GetIdMapType(long statId, unsigned int attrIndex);
    static long GetDataType(long statId, unsigned int attrIndex);
    // Whether level attrIndex - 1 of the stat names a VM (a VM moid, world id or world group id
    // level). REQUIRES: as GetIdMapType, and attrIndex >= 1.
    static bool IsPrevAttrVm(long statId, unsigned int attrIndex);
    // "vm" when IsVmMoidToWid(idMapType), else "unknown type". THROWS std::bad_alloc.
    static std::string GetAttrType(unsigned int idMapType);

    // Fills both code caches from the catalogue unless that has been done; once per process,
    // thread-safe: every caller returns with them filled. Logs nothing.
    // THROWS std::bad_alloc; the caches then stay empty and the next call tries again.
    static void EnsureCodeCaches();

    // The code caches: per stat id, the id-map type and the data type of each of its levels (as
    // GetStatsList gives them). Empty until filled; never changed after. Read them only after
    // EnsureCodeCaches has returned.
    static std::vector<std::vector<long>> _sStatAttrIdMapType;
    static std::vector<std::vector<long>> _sStatAttrDataType;
};

class TARNSTATS_EXPORT KELStatsFactory {
public:
    // Stores a reference to a new stats object (holding its "KELStatsImpl" logger) in `statsOut`,
    // then releases what it held before. Each call makes a new object; objects share nothing but
    // the code caches, so one may be used from any number of threads. Logs nothing.
    // THROWS std::bad_alloc and what fetching the logger throws; `statsOut` is then unchanged.
    static void GetKELStats(Plinth::Ref<KELStats>& statsOut);
};

}  // namespace StatsRegistry
