// The check that opens every use of a virtual disk level: the level before it names the VM, whose
// concrete instance is the world group that keys the disk's vSCSI handles.
//
// WorldGroupOfVscsiLevel: on true `worldGroupId` holds the value of instances[level - 1]; on false
// it is unchanged and one message was logged at level 8 through `logger`: "no VM attr before
// vSCSI(%1:%2)" (level 0, or the level before is no VM level) or "failed to convert %1 to int"
// (its instance is not an unsigned decimal number in range).
// REQUIRES: the code caches are filled; level < instances.size() <= the stat's attribute count.
// THROWS what logging throws.
#pragma once

#include <string>
#include <vector>

#include "Plinth/Service.h"

namespace StatsRegistry {

bool WorldGroupOfVscsiLevel(Plinth::Service::Logger* logger, long statId, unsigned int level,
                            std::vector<std::string> const& instances, unsigned long long& worldGroupId);

}  // namespace StatsRegistry
