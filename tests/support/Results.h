// Test helpers: comparable results and stat records, request lists built from plain values, and
// faults.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Plinth/Ref.h"
#include "sim/Tree.h"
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

// A fault of `op` on every path of `node`.
inline Sim::Fault MakeFault(Sim::Op op, unsigned node,
                                     Sim::Fault::Kind kind = Sim::Fault::Kind::ThrowKeel,
                                     std::string text = "injected fault") {
    Sim::Fault f;
    f.op = op;
    f.node = node;
    f.kind = kind;
    f.text = std::move(text);
    return f;
}

// A fault of `op` on `node` at `path` only.
inline Sim::Fault PathFault(Sim::Op op, unsigned node, Sim::Path path, std::string text,
                                     Sim::Fault::Kind kind = Sim::Fault::Kind::ThrowKeel) {
    Sim::Fault f = MakeFault(op, node, kind, std::move(text));
    f.anyPath = false;
    f.path = std::move(path);
    return f;
}

}  // namespace TestSupport
