// Test helpers: comparable results and stat records, request lists built from plain values, one
// call's results, and faults (Faults.h).
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Faults.h"
#include "Plinth/Ref.h"
#include "tarnstats/KELStats.h"

namespace TestSupport {

using Strings = std::vector<std::string>;

struct Result {
    long statId = 0;
    Strings instances;
    int64_t value = 0;
    bool operator==(const Result& o) const { return Key() == o.Key(); }
    bool operator!=(const Result& o) const { return !(*this == o); }
    bool operator<(const Result& o) const { return Key() < o.Key(); }
    std::tuple<long, const Strings&, int64_t> Key() const { return {statId, instances, value}; }
};

inline void PrintTo(const Result& r, std::ostream* os) {
    *os << r.statId << " [";
    for (size_t i = 0; i < r.instances.size(); ++i) *os << (i ? ", \"" : "\"") << r.instances[i] << '"';
    *os << "] = " << r.value;
}

// The results in `values` from index `from` on.
inline std::vector<Result> Collect(const Plinth::RefVector<StatsRegistry::StatInstanceValue>& values,
                                   size_t from = 0) {
    std::vector<Result> out;
    for (size_t i = from; i < values.size(); ++i) {
        const auto& v = *values[i];
        out.push_back({v.statInstance->statId, v.statInstance->attrInstances, v.value});
    }
    return out;
}

// Stat list records as comparable text.
inline std::string Text(const std::vector<StatsRegistry::StatAttribute>& levels) {
    std::ostringstream os;
    for (const auto& a : levels) {
        os << " [" << a.name << ',' << a.attrType << ',' << a.allowWildCard << ',' << a.objectType << ','
           << a.dataType << ',' << a.idMapType << ']';
    }
    return os.str();
}
inline std::string Text(const StatsRegistry::StatDef& d) {
    std::ostringstream os;
    os << d.id << ' ' << d.name << ' ' << d.valueType << ' ' << d.unit << ' ' << d.rollupType << ' ' << d.label
       << '|' << d.description << Text(d.attributes) << '\n';
    return os.str();
}

// One request: a stat id and its instance texts, or an empty reference.
struct Request {
    long statId = 0;
    Strings instances;
    bool empty = false;
};

inline Plinth::RefVector<StatsRegistry::StatInstance> MakeRequests(const std::vector<Request>& requests) {
    Plinth::RefVector<StatsRegistry::StatInstance> out;
    for (const auto& r : requests) {
        if (r.empty) {
            out.emplace_back();
        } else {
            out.Append(new StatsRegistry::StatInstance(r.statId, r.instances));
        }
    }
    return out;
}

// A stats object from the factory.
inline Plinth::Ref<StatsRegistry::KELStats> NewStats() {
    Plinth::Ref<StatsRegistry::KELStats> stats;
    StatsRegistry::KELStatsFactory::GetKELStats(stats);
    return stats;
}

// The results of one GetStatValues call of `stats` for `requests`.
inline std::vector<Result> ValuesOf(StatsRegistry::KELStats& stats, const std::vector<Request>& requests) {
    Plinth::RefVector<StatsRegistry::StatInstanceValue> values;
    stats.GetStatValues(MakeRequests(requests), values);
    return Collect(values);
}

}  // namespace TestSupport
