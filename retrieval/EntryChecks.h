// The arguments of the exported single steps (KELStatsImpl's PrepareKelPath,
// RetrieveKelStatAttrInstance, GetStatValue and RetrieveStatValues) and of each request of
// GetStatValues (AdmitStat, AdmitCount with whole lists), checked before the step runs,
// so that a caller other than GetStatValues cannot make a step read past the stat's levels, its
// instance list or the catalogue.
//
// Each check returns true when the step may run; else it logs one message at level 8 through
// `logger` and returns false:
// - "invalid statId: %1; expect [%2, %3)": the stat id is outside the catalogue;
// - "request for stat %1 has %2 instances, expect %3": the list is longer than the stat's levels
//   (shorter lists are the steps' partial paths, and are admitted; a request's list has them all);
// - "level %1 of stat %2 out of range [0, %3)": a level the step would use lies beyond the
//   instances given (or, for a listing without instances, beyond the stat's levels);
// - "working list of stat %1 has %2 instances, expect %3": a walk's working list does not have
//   the length of its requested list.
// REQUIRES: the code caches are filled.
// THROWS what logging throws.
#pragma once

#include <cstddef>

#include "Plinth/Service.h"

namespace StatsRegistry {
namespace EntryChecks {

// A stat of the catalogue.
bool AdmitStat(Plinth::Service::Logger* logger, long statId);
// A list of one instance per level of the stat (`whole`), or of at most its levels.
// REQUIRES: AdmitStat.
bool AdmitCount(Plinth::Service::Logger* logger, long statId, size_t listSize, bool whole);

// A valid stat and a list of at most its levels.
bool AdmitList(Plinth::Service::Logger* logger, long statId, size_t listSize);

// The first `count` levels are all given: count <= listSize.
bool AdmitPath(Plinth::Service::Logger* logger, long statId, size_t count, size_t listSize);

// Level `attrIndex` can be listed: below listSize, or, for an empty list, below the stat's levels.
bool AdmitListing(Plinth::Service::Logger* logger, long statId, unsigned int attrIndex, size_t listSize);

// The walk's two lists have one length.
bool AdmitWalk(Plinth::Service::Logger* logger, long statId, size_t requestedSize, size_t workingSize);

}  // namespace EntryChecks
}  // namespace StatsRegistry
