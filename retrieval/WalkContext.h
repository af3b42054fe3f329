// Internal: what one GetStatValues call keeps for all of its groups' walks, so that the walks and
// reads reuse their listings and the numbers of their instance texts instead of making them anew.
//
// The exported members of KELStatsImpl for single steps (GetStatValue, RetrieveStatValues,
// RetrieveKelStatAttrInstance) make a context of their own and call the functions below;
// GetStatValues makes one context per call and one plan per group. The functions do exactly what those members document (the same
// accessor calls, messages and results, in the same order); they differ only in what they keep.
//
// Instance numbers: `keys[level]` holds what NumberText::ParseSigned64 and ParseUnsigned64 give
// for the text working[level] of the current walk, where that is known without parsing (a text
// the walk wrote from a listed or mapped number, or a requested text parsed once per group).
// Whoever writes working[level] sets keys[level] with it. A read that finds no known number
// parses the text as before, with the same message when that fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Plinth/Ref.h"
#include "TarnCtl/Sysinfo.h"
#include "idmap/KELIdMapper.h"
#include "stats/KELStatsImpl.h"

namespace StatsRegistry {

// Stat ids of one group: those below 128 as bits, any others in a set of the caller's.
struct StatIdBits {
    static constexpr long kLimit = 128;

    uint64_t bits[2] = {0, 0};
    const std::set<long>* others = nullptr;

    void Add(long statId) noexcept { bits[statId >> 6] |= uint64_t{1} << (statId & 63); }
    bool Has(long statId) const noexcept {
        if (statId >= 0 && statId < kLimit) return (bits[statId >> 6] >> (statId & 63) & 1) != 0;
        return others != nullptr && others->count(statId) != 0;
    }
    static StatIdBits Of(const std::set<long>& statIds);
};

// The numbers of one instance text, where known.
struct LevelKey {
    bool hasSigned = false;    // ParseSigned64 succeeds, giving `signedValue`
    bool hasUnsigned = false;  // ParseUnsigned64 succeeds, giving `unsignedValue`
    long long signedValue = 0;
    unsigned long long unsignedValue = 0;

    // What both parses give for the decimal text of `number`.
    void SetListed(unsigned long long number) noexcept;
    // Parses `text` both ways.
    void SetText(const std::string& text) noexcept;
};

struct WalkContext {
    explicit WalkContext(KELStatsImpl& stats_) : stats(stats_) {}

    // One listing per attribute level, refilled for every path prefix that reaches the level: its
    // texts and, for an integer level, the numbers they were made from.
    struct Listing {
        std::vector<std::string> texts;
        std::vector<unsigned long long> numbers;
        bool numeric = false;
    };

    // How a path of the group's stat is built at one level (from the code caches).
    struct Level {
        enum Kind : uint8_t { kNone, kText, kInteger, kOther } kind = kOther;  // kNone: a VM moid level
        bool disk = false;    // keyed by vSCSI handle
        bool afterVm = false;  // the level before names a VM (KELStats::IsPrevAttrVm)
        long dataType = 0;
    };

    KELStatsImpl& stats;
    std::vector<Listing> listings;
    // Per level of the current walk.
    std::vector<LevelKey> keys;
    // The levels of `planStat`, as far as both it and the working list have them.
    long planStat = -1;
    unsigned planCapacity = 0;  // RecordCapacity(planStat)
    std::vector<Level> plan;
    bool anyDisk = false;
    // Made at the first vSCSI mapping of the call, then reused.
    std::unique_ptr<KELIdMapper> mapper;

    // Sizes listings and keys for working.size() levels, fills keys from `working` and the plan
    // from `statId`.
    void StartGroup(long statId, const std::vector<std::string>& working);
    // Whether the plan holds the first `count` levels of `statId`.
    bool Planned(long statId, size_t count) const noexcept { return statId == planStat && count <= plan.size(); }
    KELIdMapper& Mapper();
};

// Entries the record of `statId` has room for: its stat set's member count, 1 for a stat without
// a set.
unsigned RecordCapacity(long statId);

// One level of PrepareKnownPath's planned path.
bool PrepareKnownLevel(WalkContext& context, TarnCtl::Util::Sysinfo& accessor,
                       std::vector<std::string> const& attrInstances, unsigned int i);

// PrepareKelPath, taking known numbers from context.keys (the same steps, with the levels' types
// looked up once per group). Inline for the walk's reads and listings, where the plan holds every
// level and an integer level's number is known.
inline bool PrepareKnownPath(WalkContext& context, TarnCtl::Util::Sysinfo& accessor, long statId,
                             std::vector<std::string> const& attrInstances, unsigned int count) {
    if (!context.Planned(statId, count) || context.keys.size() < count) {
        // An instance list longer than the stat's levels: the plain preparation.
        return context.stats.PrepareKelPath(accessor, statId, attrInstances, count);
    }
    for (unsigned int i = 0; i < count; ++i) {
        if (context.plan[i].kind == WalkContext::Level::kInteger && context.keys[i].hasSigned) {
            accessor.AddInstancePath(context.keys[i].signedValue);
        } else if (!PrepareKnownLevel(context, accessor, attrInstances, i)) {
            return false;
        }
    }
    return true;
}

// RetrieveKelStatAttrInstance; an integer level's numbers stay in `numbers` (on true), and with
// `numericTexts` false its texts are not made (instanceList is then left as it was).
bool ListLevel(WalkContext& context, unsigned int node, long statId, std::vector<std::string> const& attrInstances,
               unsigned int attrIndex, std::vector<std::string>& instanceList, std::vector<unsigned long long>& numbers,
               bool& numeric, bool numericTexts);

// WorldGroupOfVscsiLevel, taking a known number from context.keys.
bool KnownWorldGroup(WalkContext& context, long statId, unsigned int level, std::vector<std::string> const& instances,
                     unsigned long long& worldGroupId);

// GetStatValue's walk from `level` down.
void WalkGroup(WalkContext& context, const StatIdBits& statIds, long statId, unsigned int node,
               std::vector<std::string> const& requested, std::vector<std::string>& working, unsigned int level,
               Plinth::RefVector<StatInstanceValue>& values);

// RetrieveStatValues.
bool ReadStatSet(WalkContext& context, const StatIdBits& statIds, long statId, unsigned int node,
                 std::vector<std::string> const& attrInstances, Plinth::RefVector<StatInstanceValue>& values);

}  // namespace StatsRegistry
