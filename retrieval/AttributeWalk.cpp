#include "retrieval/AttributeWalk.h"

#include "logging/LogGate.h"
#include "retrieval/InstanceEnumeration.h"
#include "retrieval/NumberText.h"
#include "retrieval/StatSetRead.h"
#include "retrieval/VscsiLevel.h"

namespace StatsRegistry {

void WalkGroup(WalkContext& context, const StatIdBits& statIds, unsigned int node,
               std::vector<std::string> const& requested, std::vector<std::string>& working, unsigned int level,
               Plinth::RefVector<StatInstanceValue>& values) {
    if (level >= requested.size()) {
        ReadStatSet(context, statIds, node, working, values);
        return;
    }

    const std::string& wanted = requested[level];
    if (wanted.size() == 1 && wanted[0] == '*') {  // "*": every instance
        // Deeper levels use their own listings, so this one stays as listed while it is walked.
        WalkContext::Listing& listing = context.listings[level];
        if (!ListLevel(context, node, working, level, listing.texts, listing.numbers, listing.numeric, false)) {
            return;
        }
        const size_t count = listing.numeric ? listing.numbers.size() : listing.texts.size();
        Log::Write(context.logger, Log::kTrace, "attr list count %1", Log::UInt{static_cast<uint32_t>(count)});
        std::string& instance = working[level];
        LevelKey& key = context.keys[level];
        const bool last = level + 1 == requested.size();
        for (size_t i = 0; i < count; ++i) {
            if (listing.numeric) {
                // The text the listing would give, written straight into the working list.
                NumberText::SetUnsigned64(instance, listing.numbers[i]);
                key.SetListed(listing.numbers[i]);
            } else {
                instance = listing.texts[i];
                key = LevelKey();  // a text level: parsed only if ever needed
            }
            if (last) {
                ReadStatSet(context, statIds, node, working, values);
            } else {
                WalkGroup(context, statIds, node, requested, working, level + 1, values);
            }
        }
        return;
    }

    if (!context.plan[level].disk) {
        WalkGroup(context, statIds, node, requested, working, level + 1, values);
        return;
    }

    // A virtual disk named by its device name: the kernel keys it by the handle within the VM's
    // world group, taken from the concrete instance of the level before.
    unsigned long long worldGroupId = 0;
    if (!WorldGroupOfDiskLevel(context, level, working, worldGroupId)) return;
    unsigned long long handle = 0;
    if (!context.Mapper().GetVscsiId(worldGroupId, requested[level], handle)) return;
    NumberText::SetUnsigned64(working[level], handle);
    context.keys[level].SetListed(handle);
    WalkGroup(context, statIds, node, requested, working, level + 1, values);
}

}  // namespace StatsRegistry
