// Request grouping: GetStatValues' requests checked, grouped by read node and instance list, and
// each group walked (AttributeWalk.h) in group key order.
//
// ReadRequests appends to `values` the results of every valid request, group by group in the
// order of their keys (UniqueStatKelPath::GetUniqueKey; lists that join to the same key stay
// separate groups, in the order they first appeared), each group's results in walk order. It first
// reserves room for requests.size() more results.
// Skips, after logging at level 8 through `logger`: a null request ("empty request reference at
// index %1 skipped"), a stat id outside [0, statIdMax) ("invalid statId: %1; expect [%2, %3)"),
// an instance list whose length is not the stat's level count ("request for stat %1 has %2
// instances, expect %3"). Logs what the walk logs.
// REQUIRES: the code caches are filled.
// THROWS what the walk throws and std::bad_alloc; the results appended before stay in `values`.
#pragma once

#include "Plinth/Ref.h"
#include "Plinth/Service.h"
#include "tarnstats/StatRecords.h"

namespace StatsRegistry {

void ReadRequests(Plinth::Service::Logger* logger, Plinth::RefVector<StatInstance> const& requests,
                  Plinth::RefVector<StatInstanceValue>& values);

}  // namespace StatsRegistry
