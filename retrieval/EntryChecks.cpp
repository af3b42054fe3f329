/*
 * Checks the stat id, list lengths and levels a step will use against the catalogue bound and the
 * stat's level table, logging a warning and returning false at the first miss. AdmitList runs
 * AdmitStat before AdmitCount because the level count is read by indexing the table with the stat
 * id.
 */
#include "retrieval/EntryChecks.h"

#include "logging/LogGate.h"
#include "tarnstats/KELStats.h"
#include "tarnstats/StatCatalogue.h"

namespace StatsRegistry {
namespace EntryChecks {

namespace {

// The stat id indexes the level table with no range check, so AdmitStat must pass first.
size_t Levels(long statId) { return KELStats::_sStatAttrIdMapType[static_cast<size_t>(statId)].size(); }

bool AdmitLevel(Plinth::Service::Logger* logger, long statId, size_t level, size_t available) {
    if (level < available) return true;
    Log::Write(logger, Log::kWarning, "level %1 of stat %2 out of range [0, %3)", Log::UInt{static_cast<uint32_t>(level)},
               Log::Int{static_cast<int32_t>(statId)}, Log::UInt{static_cast<uint32_t>(available)});
    return false;
}

}  // namespace

bool AdmitStat(Plinth::Service::Logger* logger, long statId) {
    // A negative id fails the first test. The log casts it to unsigned 32 bits, so an id of -1
    // prints as 4294967295.
    if (statId >= 0 && statId < static_cast<long>(statIdMax)) return true;
    Log::Write(logger, Log::kWarning, "invalid statId: %1; expect [%2, %3)", Log::UInt{static_cast<uint32_t>(statId)},
               Log::Int{0}, Log::UInt{statIdMax});
    return false;
}

bool AdmitCount(Plinth::Service::Logger* logger, long statId, size_t listSize, bool whole) {
    const size_t levels = Levels(statId);
    // For a stat with three levels, a list of two fails when whole is set and passes otherwise.
    if (whole ? listSize == levels : listSize <= levels) return true;
    Log::Write(logger, Log::kWarning, "request for stat %1 has %2 instances, expect %3", Log::Int{static_cast<int32_t>(statId)},
               Log::UInt{static_cast<uint32_t>(listSize)}, Log::UInt{static_cast<uint32_t>(levels)});
    return false;
}

bool AdmitList(Plinth::Service::Logger* logger, long statId, size_t listSize) {
    return AdmitStat(logger, statId) && AdmitCount(logger, statId, listSize, false);
}

bool AdmitPath(Plinth::Service::Logger* logger, long statId, size_t count, size_t listSize) {
    // A count of zero uses no level and passes. Otherwise the deepest level used, count - 1, must
    // be below listSize: a count of 3 with two instances fails, since level 2 is not below 2.
    return count == 0 || AdmitLevel(logger, statId, count - 1, listSize);
}

bool AdmitListing(Plinth::Service::Logger* logger, long statId, unsigned int attrIndex, size_t listSize) {
    // An empty list lists from the stat's own node, so the bound becomes the stat's level count.
    return AdmitLevel(logger, statId, attrIndex, listSize == 0 ? Levels(statId) : listSize);
}

bool AdmitWalk(Plinth::Service::Logger* logger, long statId, size_t requestedSize, size_t workingSize) {
    if (requestedSize == workingSize) return true;
    Log::Write(logger, Log::kWarning, "working list of stat %1 has %2 instances, expect %3",
               Log::Int{static_cast<int32_t>(statId)}, Log::UInt{static_cast<uint32_t>(workingSize)},
               Log::UInt{static_cast<uint32_t>(requestedSize)});
    return false;
}

}  // namespace EntryChecks
}  // namespace StatsRegistry
