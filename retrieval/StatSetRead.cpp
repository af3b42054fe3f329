#include <cstdlib>
#include <cstring>
#include <utility>

#include "Keel/KeelException.h"
#include "TarnCtl/Sysinfo.h"
#include "idmap/KELIdMapper.h"
#include "platform/LogGate.h"
#include "retrieval/GetStructWrapper.h"
#include "retrieval/NumberText.h"
#include "retrieval/VscsiLevel.h"
#include "retrieval/WalkContext.h"
#include "stats/KELStatsImpl.h"
#include "tarnstats/KernelRecords.h"
#include "tarnstats/StatCatalogue.h"

namespace StatsRegistry {

GetStructWrapper::GetStructWrapper(long size_) {
    if (size_ <= 0) return;
    buffer = std::malloc(static_cast<size_t>(size_));
    if (buffer != nullptr) {
        // Kept apart from the malloc (the empty asm may touch memory), so that the compiler does
        // not merge the two into calloc, which the C library serves without its per-thread cache.
        __asm__ volatile("" : : "r"(buffer) : "memory");
        std::memset(buffer, 0, static_cast<size_t>(size_));
        size = static_cast<int32_t>(size_);
    }
}

GetStructWrapper::~GetStructWrapper() {
    if (buffer != nullptr) {
        std::free(buffer);
        buffer = nullptr;
    }
}

unsigned RecordCapacity(long statId) {
    const int32_t setId = statMetadataTab[statId].statSetId;
    return setId == -1 ? 1u : statSetTab[setId].numStats;
}

namespace {

// Appends one result: a new StatInstanceValue holding a new StatInstance of `statId` with a copy
// of `instances` (or the list itself, when moved in).
template <typename Instances>
inline void AppendResult(Plinth::RefVector<StatInstanceValue>& values, long statId, int64_t value,
                         Instances&& instances) {
    Plinth::Ref<StatInstanceValue> result(new StatInstanceValue);
    result->statInstance.Assign(new StatInstance);
    StatInstance& instance = *result->statInstance.Get();
    instance.statId = statId;
    instance.attrInstances = std::forward<Instances>(instances);
    result->value = value;
    values.push_back(std::move(result));
}

}  // namespace

bool KELStatsImpl::RetrieveStatValues(std::set<long> const& statIds, long statId, unsigned int node,
                                      std::vector<std::string> const& attrInstances,
                                      Plinth::RefVector<StatInstanceValue>& values) {
    WalkContext context(*this);
    context.StartGroup(statId, attrInstances);
    return ReadStatSet(context, StatIdBits::Of(statIds), statId, node, attrInstances, values);
}

bool ReadStatSet(WalkContext& context, const StatIdBits& statIds, long statId, unsigned int node,
                 std::vector<std::string> const& attrInstances, Plinth::RefVector<StatInstanceValue>& values) {
    Plinth::Service::Logger* const logger = context.stats.GetLogger();
    const unsigned capacity = statId == context.planStat ? context.planCapacity : RecordCapacity(statId);
    TarnCtl::Util::Sysinfo accessor(node);
    if (!attrInstances.empty() &&
        !PrepareKnownPath(context, accessor, statId, attrInstances, static_cast<unsigned int>(attrInstances.size()))) {
        return false;
    }

    const unsigned length = KernelRecords::StatSetRecordSize(capacity);
    GetStructWrapper record(static_cast<long>(length));
    if (record.buffer == nullptr) {
        Log::Write(logger, Log::kError, "failed to allocate SR GetStruct");
        return false;
    }
    try {
        accessor.Get(record.buffer, length);
    } catch (Keel::Lib::KeelException& e) {
        const std::string text = e.GetMessage(0);
        Log::Write(logger, Log::kWarning, "failed to get kel stat set: %1", Log::Str{text});
        return false;
    }

    // The results carry device names where the kernel keys the level by vSCSI handle. Only then
    // is a mapped copy of the instance list made; otherwise every result copies attrInstances.
    std::vector<std::string> mapped;
    bool isMapped = false;
    const bool planned = context.Planned(statId, attrInstances.size());
    const unsigned int mappable = planned && !context.anyDisk ? 0 : static_cast<unsigned int>(attrInstances.size());
    for (unsigned int i = 0; i < mappable; ++i) {
        if (planned ? !context.plan[i].disk : KELStats::GetIdMapType(statId, i) != SR_IDMAPTYPE_VDISK_TO_VSCSI_HANDLE) {
            continue;
        }
        unsigned long long worldGroupId = 0;
        if (!KnownWorldGroup(context, statId, i, attrInstances, worldGroupId)) return false;
        unsigned long long handle = 0;
        if (i < context.keys.size() && context.keys[i].hasUnsigned) {
            handle = context.keys[i].unsignedValue;
        } else if (!NumberText::ParseUnsigned64(attrInstances[i], handle)) {
            Log::Write(logger, Log::kWarning, "failed to convert id %1 to int", Log::Str{attrInstances[i]});
            return false;
        }
        std::string name;
        if (!context.Mapper().GetVscsiName(worldGroupId, handle, name)) return false;
        if (!isMapped) {
            mapped = attrInstances;
            isMapped = true;
        }
        mapped[i] = std::move(name);
    }
    const std::vector<std::string>& instances = isMapped ? mapped : attrInstances;

    uint32_t numStats = KernelRecords::StatSetCount(record.buffer);
    if (numStats > capacity) {
        // The count claims more entries than the record has room for: decode only those it holds.
        Log::Write(logger, Log::kWarning, "stat set record of node %1 counts %2 stats, room for %3",
                   Log::UInt{node}, Log::UInt{numStats}, Log::UInt{capacity});
        numStats = capacity;
    }
    // Results in record order. Each one is appended when the next wanted entry is found, so that
    // the last one can take the mapped list instead of a copy of it.
    bool pending = false;
    long pendingStatId = 0;
    int64_t pendingValue = 0;
    for (uint32_t j = 0; j < numStats; ++j) {
        const KernelRecords::StatSetEntry entry = KernelRecords::StatSetEntryAt(record.buffer, j);
        const uint64_t id = entry.statId;
        // Stat ids are 32-bit: an id with any of its upper 32 bits set names no stat of the
        // catalogue and is skipped like any unrequested id (it must not alias a low id).
        if ((id >> 32) != 0) continue;
        const long entryStatId = static_cast<int32_t>(static_cast<uint32_t>(id));
        if (!statIds.Has(entryStatId)) continue;

        if (pending) AppendResult(values, pendingStatId, pendingValue, instances);
        pending = true;
        pendingStatId = entryStatId;
        pendingValue = entry.value;
    }
    if (pending) {
        if (isMapped) {
            AppendResult(values, pendingStatId, pendingValue, std::move(mapped));
        } else {
            AppendResult(values, pendingStatId, pendingValue, attrInstances);
        }
    }
    return true;
}

}  // namespace StatsRegistry
