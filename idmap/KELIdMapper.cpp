/*
 * Maps between a world group's vSCSI handles and their device names by querying the kernel's
 * sysinfo nodes on every call. GetVscsiId lists the group's handles and reads each handle's name
 * through GetVscsiName until one matches, so one lookup costs a listing plus up to one read per
 * handle.
 */
#include "idmap/KELIdMapper.h"

#include <cstring>
#include <vector>

#include "Keel/KeelException.h"
#include "TarnCtl/Sysinfo.h"
#include "logging/LogGate.h"
#include "tarnstats/KernelRecords.h"

namespace StatsRegistry {

KELIdMapper::KELIdMapper() { Plinth::Service::GetApp()->GetLogService()->GetLogger("KELIdMapper", logger); }

KELIdMapper::~KELIdMapper() = default;

bool KELIdMapper::GetVscsiName(unsigned long long worldGroupId, unsigned long long vscsiHandle, std::string& name) {
    TarnCtl::Util::Sysinfo accessor(KernelRecords::kVscsiNameNode);
    // Keys go in path order: world group first, then handle.
    accessor.AddInstancePath(worldGroupId);
    accessor.AddInstancePath(vscsiHandle);
    char buffer[KernelRecords::kVscsiNameSize];
    std::memset(buffer, 0, sizeof buffer);  // a short or empty read gives a short or empty name
    try {
        accessor.Get(buffer, sizeof buffer);
    } catch (Keel::Lib::KeelException& e) {
        const std::string text = e.GetMessage(0);
        Log::Write(logger.Get(), Log::kWarning, "failed to get vscsi name for (%1:%2): %3", Log::ULong{worldGroupId},
                   Log::ULong{vscsiHandle}, Log::Str{text});
        return false;
    }
    // Assigned only after a successful read, so on failure the caller's string keeps its old
    // value.
    name = KernelRecords::DecodeVscsiName(buffer, sizeof buffer);
    return true;
}

bool KELIdMapper::GetVscsiId(unsigned long long worldGroupId, std::string const& name,
                             unsigned long long& vscsiHandle) {
    TarnCtl::Util::Sysinfo accessor(KernelRecords::kVscsiNode);
    accessor.SetInstance(worldGroupId);
    std::vector<unsigned long long> handles;
    try {
        accessor.List(handles);
    } catch (Keel::Lib::KeelException& e) {
        const std::string text = e.GetMessage(0);
        Log::Write(logger.Get(), Log::kWarning, "failed to list vscsi id for (%1:%2): %3", Log::ULong{worldGroupId},
                   Log::Str{name}, Log::Str{text});
        return false;
    }
    std::string candidate;
    for (unsigned long long handle : handles) {
        // A handle whose name read fails is skipped (its warning already logged) and the search
        // continues; the first listed match wins.
        if (GetVscsiName(worldGroupId, handle, candidate) && candidate == name) {
            vscsiHandle = handle;
            return true;
        }
    }
    // Reached when the listing is empty or no name matches.
    Log::Write(logger.Get(), Log::kWarning, "failed to get vscsi id for (%1:%2)", Log::ULong{worldGroupId},
               Log::Str{name});
    return false;
}

}  // namespace StatsRegistry
