// The two baselines every value scenario is measured against, reading the same installed tree
// through the same accessor as the library.
//
// FloorReader: the accessor operations the library must make for a request list (binds,
// listings, record reads, vSCSI name listings and name reads, in the library's order and number),
// issued by a hand-written walk with nothing else: the requests are grouped by node and instance
// list when the reader is built, integer instances stay numbers, listings reuse their vectors, a
// record is read into a stack buffer and its wanted entries are only summed. Run makes exactly the
// accessor calls GetStatValues makes for the same list (the benchmarks check this on the tree's
// counters).
//
// NaiveReader: what a caller without the library would write: each request on its own (no
// grouping), one listing per wildcard level and request, one record read per requested stat and
// instance path, numbers converted with the standard string functions, one result per value
// with its own copy of the instance texts (device names in place of vSCSI handles).
//
// Both REQUIRE filled code caches when built, valid requests (stat ids in range, one instance per
// level), and a tree on which the requests fail nowhere (a failure is not handled: the accessor's
// exception passes to the caller). FloorReader THROWS std::invalid_argument for more than 8 levels
// or a record of more than 32 entries.
// Ownership: the readers copy what they need from the requests; they hold no accessor between runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TarnCtl/Sysinfo.h"
#include "bench/Scenarios.h"

namespace Bench {

struct FloorTotals {
    uint64_t values = 0;    // wanted entries found
    uint64_t valueSum = 0;  // their values, summed modulo 2^64
    uint64_t nameBytes = 0; // first bytes of the names read for results
};

class FloorReader {
public:
    explicit FloorReader(const Requests& requests);
    FloorTotals Run();

private:
    struct Level {
        bool wildcard = false;
        bool component = true;   // false for a VM moid level: it adds nothing to a path
        bool integer = true;     // integer or string key / listing
        bool diskName = false;   // a device name to map to its vSCSI handle
        bool handle = false;     // keyed by vSCSI handle: a name read after the record
        unsigned listNode = 0;
        long long number = 0;
        std::string text;
    };
    struct Group {
        unsigned node = 0;
        unsigned recordSize = 0;
        unsigned capacity = 0;
        uint64_t wanted[2] = {0, 0};  // bit per stat id
        std::vector<Level> levels;
    };
    struct Key {
        bool integer = true;
        unsigned long long number = 0;
        const std::string* text = nullptr;
    };

    void Walk(const Group& group, unsigned level);
    void Read(const Group& group);
    void AddKeys(TarnCtl::Util::Sysinfo& accessor, const Group& group, unsigned count) const;

    std::vector<Group> groups_;
    Key keys_[8];
    std::vector<unsigned long long> numbers_[8];
    std::vector<std::string> names_[8];
    std::vector<unsigned long long> handles_;
    FloorTotals totals_;
};

struct NaiveValue {
    long statId = 0;
    std::vector<std::string> instances;
    int64_t value = 0;
};

class NaiveReader {
public:
    explicit NaiveReader(const Requests& requests);
    // Appends one result per value found.
    void Run(std::vector<NaiveValue>& out) const;

private:
    struct Level {
        bool component = true;
        bool integer = true;
        bool handle = false;
        unsigned listNode = 0;
    };
    struct Layout {
        unsigned node = 0;
        unsigned recordSize = 0;
        std::vector<Level> levels;
    };
    struct Request {
        long statId = 0;
        std::vector<std::string> texts;
    };

    void Walk(const Request& request, std::vector<std::string>& instances, unsigned level,
              std::vector<NaiveValue>& out) const;
    void Read(const Request& request, const std::vector<std::string>& instances, std::vector<NaiveValue>& out) const;

    std::vector<Layout> layouts_;  // by stat id
    std::vector<Request> requests_;
};

}  // namespace Bench
