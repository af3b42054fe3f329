// The check that opens every use of a virtual disk level: the level before it names the VM, whose
// concrete instance is the world group that keys the disk's vSCSI handles.
//
// WorldGroupOfDiskLevel: on true `worldGroupId` holds the value of instances[level - 1] (its known
// number in context.keys, else the text parsed as an unsigned decimal number); on false it is
// unchanged and one message was logged at level 8 through the context's logger: "no VM attr
// before vSCSI(%1:%2)" (level 0, or the level before is no VM level) or "failed to convert %1 to
// int" (its instance is not an unsigned decimal number in range).
// REQUIRES: the context was started on `instances` (or a list whose keys agree with it);
// level < context.plan.size().
// THROWS what logging throws.
#pragma once

#include <string>
#include <vector>

#include "retrieval/WalkContext.h"

namespace StatsRegistry {

bool WorldGroupOfDiskLevel(WalkContext& context, unsigned int level, std::vector<std::string> const& instances,
                           unsigned long long& worldGroupId);

}  // namespace StatsRegistry
