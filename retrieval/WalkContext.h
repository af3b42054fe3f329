// What one retrieval keeps for all of its groups' walks, so that the walks and reads reuse their
// listings and the numbers of their instance texts instead of making them anew, and the plan of
// the group's levels, looked up once from the code caches.
//
// Every retrieval step runs on a context: GetStatValues makes one per call and starts it on each
// group; each exported single step of KELStatsImpl makes one of its own and starts it on its list.
//
// Instance numbers: `keys[level]` holds what NumberText::ParseSigned64 and ParseUnsigned64 give
// for the text working[level] of the current walk, where that is known without parsing (a text
// the walk wrote from a listed or mapped number, or a requested text parsed once per group).
// Whoever writes working[level] sets keys[level] with it. A step that finds no known number
// parses the text, with the message a failed parse logs.
// Not thread-safe: one context belongs to one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Plinth/Service.h"
#include "idmap/KELIdMapper.h"

namespace StatsRegistry {

// Stat ids of one group: those below kLimit as bits, any others in a set of the caller's.
struct StatIdBits {
    static constexpr long kWordBits = 64;
    static constexpr long kLimit = 2 * kWordBits;

    uint64_t bits[kLimit / kWordBits] = {0, 0};
    const std::set<long>* others = nullptr;

    void Add(long statId) noexcept { bits[statId / kWordBits] |= uint64_t{1} << (statId % kWordBits); }
    bool Has(long statId) const noexcept {
        if (statId >= 0 && statId < kLimit) return (bits[statId / kWordBits] >> (statId % kWordBits) & 1) != 0;
        return others != nullptr && others->count(statId) != 0;
    }
    // `statIds` must outlive the result when it holds an id outside [0, kLimit).
    static StatIdBits Of(const std::set<long>& statIds);
};

// The numbers of one instance text, where known.
struct LevelKey {
    bool hasSigned = false;    // ParseSigned64 succeeds, giving `signedValue`
    bool hasUnsigned = false;  // ParseUnsigned64 succeeds, giving `unsignedValue`
    long long signedValue = 0;
    unsigned long long unsignedValue = 0;

    // What both parses give for the decimal text of `number`.
    void SetListed(unsigned long long number) noexcept {
        constexpr unsigned long long kSignedMax = std::numeric_limits<long long>::max();
        hasUnsigned = true;
        unsignedValue = number;
        hasSigned = number <= kSignedMax;
        signedValue = static_cast<long long>(number & kSignedMax);
    }
    // Parses `text` both ways.
    void SetText(const std::string& text) noexcept;
};

// How a path of the group's stat is built at one level (from the code caches).
struct LevelPlan {
    enum Kind : uint8_t { kNone, kText, kInteger, kOther } kind = kOther;  // kNone: a VM moid level
    bool disk = false;     // keyed by vSCSI handle
    bool afterVm = false;  // the level before names a VM (KELStats::IsPrevAttrVm)
    long dataType = 0;
};

struct WalkContext {
    explicit WalkContext(Plinth::Service::Logger* logger_) : logger(logger_) {}

    // One listing per attribute level, refilled for every path prefix that reaches the level: its
    // texts and, for an integer level, the numbers they were made from.
    struct Listing {
        std::vector<std::string> texts;
        std::vector<unsigned long long> numbers;
        bool numeric = false;
    };

    // Where every step logs (the "KELStatsImpl" logger); may be null (nothing is written).
    Plinth::Service::Logger* logger;
    std::vector<Listing> listings;
    // Per level of the current walk.
    std::vector<LevelKey> keys;
    // The group's stat, its record's room (RecordCapacity) and its levels, as far as both the stat
    // and the working list have them.
    long statId = -1;
    unsigned capacity = 0;
    std::vector<LevelPlan> plan;
    bool anyDisk = false;
    // Made at the first vSCSI mapping of the call, then reused.
    std::unique_ptr<KELIdMapper> mapper;

    // Starts a group of `statId` on the list `working`: sizes listings and keys for its levels,
    // fills keys from its texts and the plan from the code caches.
    // REQUIRES: the code caches are filled and statId < statIdMax.
    // THROWS std::bad_alloc.
    void StartGroup(long statId, const std::vector<std::string>& working);
    // THROWS what making the mapper throws.
    KELIdMapper& Mapper();
};

// Entries the record of `statId` has room for: its stat set's member count, 1 for a stat without
// a set. REQUIRES: statId < statIdMax.
unsigned RecordCapacity(long statId) noexcept;

}  // namespace StatsRegistry
