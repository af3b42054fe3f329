#include "retrieval/StatSetRead.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "Keel/KeelException.h"
#include "logging/LogGate.h"
#include "retrieval/NumberText.h"
#include "retrieval/PathPreparation.h"
#include "retrieval/VscsiLevel.h"
#include "tarnstats/KernelRecords.h"

namespace StatsRegistry {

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

// Flattened: the steps are inlined here, as one function costs less per read than four calls.
__attribute__((flatten)) bool ReadStatSet(WalkContext& context, const StatIdBits& statIds, unsigned int node,
                                          std::vector<std::string> const& attrInstances,
                                          Plinth::RefVector<StatInstanceValue>& values) {
    TarnCtl::Util::Sysinfo accessor(node);
    if (!attrInstances.empty() &&
        !PreparePath(context, accessor, attrInstances, static_cast<unsigned int>(attrInstances.size()))) {
        return false;
    }
    GetStructWrapper record(static_cast<long>(KernelRecords::StatSetRecordSize(context.capacity)));
    if (!ReadRecord(context, accessor, record)) return false;
    std::vector<std::string> mapped;
    bool isMapped = false;
    if (!MapDiskHandles(context, attrInstances, mapped, isMapped)) return false;
    DecodeRecord(context, statIds, node, record, attrInstances, mapped, isMapped, values);
    return true;
}

bool ReadRecord(WalkContext& context, TarnCtl::Util::Sysinfo& accessor, GetStructWrapper& record) {
    if (record.buffer == nullptr) {
        Log::Write(context.logger, Log::kError, "failed to allocate SR GetStruct");
        return false;
    }
    try {
        accessor.Get(record.buffer, static_cast<unsigned>(record.size));
    } catch (Keel::Lib::KeelException& e) {
        const std::string text = e.GetMessage(0);
        Log::Write(context.logger, Log::kWarning, "failed to get kel stat set: %1", Log::Str{text});
        return false;
    }
    return true;
}

bool MapDiskHandles(WalkContext& context, std::vector<std::string> const& attrInstances,
                    std::vector<std::string>& mapped, bool& isMapped) {
    if (!context.anyDisk) return true;
    for (unsigned int i = 0; i < context.plan.size(); ++i) {
        if (!context.plan[i].disk) continue;
        unsigned long long worldGroupId = 0;
        if (!WorldGroupOfDiskLevel(context, i, attrInstances, worldGroupId)) return false;
        unsigned long long handle = context.keys[i].unsignedValue;
        if (!context.keys[i].hasUnsigned && !NumberText::ParseUnsigned64(attrInstances[i], handle)) {
            Log::Write(context.logger, Log::kWarning, "failed to convert id %1 to int", Log::Str{attrInstances[i]});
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
    return true;
}

void DecodeRecord(WalkContext& context, const StatIdBits& statIds, unsigned int node, const GetStructWrapper& record,
                  std::vector<std::string> const& attrInstances, std::vector<std::string>& mapped, bool isMapped,
                  Plinth::RefVector<StatInstanceValue>& values) {
    const std::vector<std::string>& instances = isMapped ? mapped : attrInstances;
    uint32_t numStats = KernelRecords::StatSetCount(record.buffer);
    if (numStats > context.capacity) {
        // The count claims more entries than the record has room for: decode only those it holds.
        Log::Write(context.logger, Log::kWarning, "stat set record of node %1 counts %2 stats, room for %3",
                   Log::UInt{node}, Log::UInt{numStats}, Log::UInt{context.capacity});
        numStats = context.capacity;
    }
    // Results in record order. Each one is appended when the next wanted entry is found, so that
    // the last one can take the mapped list instead of a copy of it.
    bool pending = false;
    long pendingStatId = 0;
    int64_t pendingValue = 0;
    for (uint32_t j = 0; j < numStats; ++j) {
        const KernelRecords::StatSetEntry entry = KernelRecords::StatSetEntryAt(record.buffer, j);
        // Stat ids are 32-bit: an id with any of its upper 32 bits set names no stat of the
        // catalogue and is skipped like any unrequested id (it must not alias a low id).
        if (entry.statId > std::numeric_limits<uint32_t>::max()) continue;
        const long entryStatId = static_cast<int32_t>(static_cast<uint32_t>(entry.statId));
        if (!statIds.Has(entryStatId)) continue;

        if (pending) AppendResult(values, pendingStatId, pendingValue, instances);
        pending = true;
        pendingStatId = entryStatId;
        pendingValue = entry.value;
    }
    if (!pending) return;
    if (isMapped) {
        AppendResult(values, pendingStatId, pendingValue, std::move(mapped));
    } else {
        AppendResult(values, pendingStatId, pendingValue, attrInstances);
    }
}

}  // namespace StatsRegistry
