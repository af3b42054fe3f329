// The attribute walk of one request group, from `level` down, depth first.
//
// A "*" level is listed (InstanceEnumeration.h; with the trace "attr list count %1" at level 64)
// and walked once per instance, each written into working[level] with its number in
// context.keys; a virtual disk level named by device name is mapped to its handle through the
// context's KELIdMapper (working[level] becomes the handle's decimal text); any other level keeps
// its text. A complete path is read by ReadStatSet (StatSetRead.h), which appends its results to
// `values`. `requested` is the group's list as asked, `working` the concrete list being built
// (same length; levels from `level` on are overwritten).
// A failure drops the paths below the level where it happened and nothing else; it is logged at
// level 8 through the context's logger by the step that failed (ListLevel, WorldGroupOfDiskLevel,
// KELIdMapper::GetVscsiId, ReadStatSet).
// REQUIRES: the context was started on `statIds`' first stat and `working`;
// requested.size() == working.size() <= context.plan.size(); level <= requested.size().
// THROWS what the steps throw; the results appended before stay in `values`.
#pragma once

#include <string>
#include <vector>

#include "Plinth/Ref.h"
#include "retrieval/WalkContext.h"
#include "tarnstats/StatRecords.h"

namespace StatsRegistry {

void WalkGroup(WalkContext& context, const StatIdBits& statIds, unsigned int node,
               std::vector<std::string> const& requested, std::vector<std::string>& working, unsigned int level,
               Plinth::RefVector<StatInstanceValue>& values);

}  // namespace StatsRegistry
