// Instance enumeration: the instances of one attribute level below the levels fixed before it.
//
// ListLevel binds an accessor to the level's instance node (reached by parent links from the
// stat's read node `node`), prepares the path of levels [0, attrIndex) (PathPreparation.h) and
// lists it. A text level fills `instanceList` (over its old content, so that its strings keep
// their storage); an integer level fills `numbers`, and with `numericTexts` also `instanceList`
// with their decimal texts (else `instanceList` is left as it was). `numeric` tells which.
// Returns true with the instances in the kernel's order. Returns false with `instanceList` empty
// (or unchanged when the path could not be prepared) after logging at level 8 through the
// context's logger: "failed to list attribute instance: %1" then "stat Id: %1, index: %2, type:
// %3" when the List throws Keel::Lib::KeelException (caught), "unknown attribute list data type"
// for a level that is neither text nor integer, or what PreparePath logs.
// REQUIRES: the context was started on attrInstances' stat and a list agreeing with it;
// attrIndex is below the stat's level count, and below attrInstances.size() unless that is 0 (an
// empty list fixes no level: the stat's own node is listed).
// THROWS what binding, AddInstancePath, a List (other than KeelException), allocation and logging
// throw; `instanceList` is then empty or unchanged.
#pragma once

#include <string>
#include <vector>

#include "retrieval/WalkContext.h"

namespace StatsRegistry {

bool ListLevel(WalkContext& context, unsigned int node, std::vector<std::string> const& attrInstances,
               unsigned int attrIndex, std::vector<std::string>& instanceList, std::vector<unsigned long long>& numbers,
               bool& numeric, bool numericTexts);

}  // namespace StatsRegistry
