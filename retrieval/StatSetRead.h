// The stat set read of one concrete path (every level fixed, virtual disks by handle): one Get of
// the stat's record, and one result per wanted entry, carrying device names in place of handles.
//
// ReadStatSet runs the four steps below in order, each of which stops the read after logging at
// level 8 (4 for the allocation) through the context's logger:
// 1. PreparePath (PathPreparation.h) on a fresh accessor bound to `node`, for a non-empty list;
// 2. ReadRecord;
// 3. MapDiskHandles;
// 4. DecodeRecord, which appends the results (it cannot fail).
// Returns true when the record was read and decoded (possibly into no results); false, with
// nothing appended, when a step before the decoding failed.
// REQUIRES for all four: the context was started on the group's stat and a list whose keys agree
// with attrInstances; attrInstances.size() <= context.plan.size(), and every one of its levels
// fixed (no "*", a virtual disk level by handle).
// THROWS what binding an accessor, AddInstancePath, a Get (other than KeelException), the
// mapper, allocation and logging throw; nothing is appended then, and the buffer, accessor and
// lists of the read are released.
#pragma once

#include <string>
#include <vector>

#include "Plinth/Ref.h"
#include "TarnCtl/Sysinfo.h"
#include "retrieval/GetStructWrapper.h"
#include "retrieval/WalkContext.h"
#include "tarnstats/StatRecords.h"

namespace StatsRegistry {

bool ReadStatSet(WalkContext& context, const StatIdBits& statIds, unsigned int node,
                 std::vector<std::string> const& attrInstances, Plinth::RefVector<StatInstanceValue>& values);

// Reads the record of the accessor's path into `record` (a buffer of
// KernelRecords::StatSetRecordSize(context.capacity) bytes, zero-filled). Logs "failed to
// allocate SR GetStruct" (level 4) when the buffer could not be had, "failed to get kel stat set:
// %1" when the Get throws Keel::Lib::KeelException (caught).
bool ReadRecord(WalkContext& context, TarnCtl::Util::Sysinfo& accessor, GetStructWrapper& record);

// For a list with virtual disk levels: `mapped` becomes a copy of attrInstances with each such
// level's handle replaced by the disk's device name (KELIdMapper::GetVscsiName), and `isMapped`
// true. For a list without, both stay as they were (`isMapped` false on entry). Logs "failed to
// convert id %1 to int" for a handle that is not an unsigned decimal number, and what
// WorldGroupOfDiskLevel and GetVscsiName log.
bool MapDiskHandles(WalkContext& context, std::vector<std::string> const& attrInstances,
                    std::vector<std::string>& mapped, bool& isMapped);

// Appends one result per entry of `record` whose stat id is in `statIds` (an id with any of its
// upper 32 bits set is none), in record order, each with a new StatInstance of that id holding the
// instance list (`mapped` when isMapped, else attrInstances; the last result takes `mapped` by
// move). A count above context.capacity is cut to it after logging "stat set record of node %1
// counts %2 stats, room for %3".
void DecodeRecord(WalkContext& context, const StatIdBits& statIds, unsigned int node, const GetStructWrapper& record,
                  std::vector<std::string> const& attrInstances, std::vector<std::string>& mapped, bool isMapped,
                  Plinth::RefVector<StatInstanceValue>& values);

}  // namespace StatsRegistry
