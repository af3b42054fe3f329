// The exporter's naming table: for every stat, the metric family it is exported as.
//
// Generated at build time from client/metrics.tsv by gen_metrics.py, which checks the naming
// rules (whole words, base-unit suffixes, counters ending in _total, one label vocabulary); the
// catalogue agreement (stat name, object type, unit, one label per attribute level, the same
// label for the same attribute) is checked by the exporter's tests. docs/metrics.md is the same
// table for a reader.
//
// Guarantees: kMetricTable[i].statId == i for every stat id; constant data, never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tarnstats/StatCatalogue.h"

namespace Client {

enum class MetricType { Gauge, Counter };

struct MetricDef {
    long statId;
    const char* stat;        // "name@objectType"
    const char* family;      // tarnstats_<object>_<what>_<base unit>
    MetricType type;
    int32_t unit;            // SRStatUnit of the library's value; converted by BaseUnitValue
    const char* help;
    unsigned labelCount;     // one per attribute level of the stat
    const char* labels[3];
};

constexpr long kMetricCount = StatsRegistry::kStatCount;
extern const MetricDef kMetricTable[kMetricCount];

// The value in the family's base unit, as Prometheus text: percent / 100 as a ratio, kilo- and
// megabytes (per second) x 1024 and x 1048576, megahertz x 10^6, micro- and milliseconds / 10^6
// and / 10^3; other units unchanged. Exact decimal arithmetic for every 64-bit value; a product
// beyond 64 bits is written in floating point.
std::string BaseUnitValue(int64_t value, int32_t unit);
// The same, appended to `out` without a temporary string.
void AppendBaseUnitValue(std::string& out, int64_t value, int32_t unit);
// The same, written at `at` (room for kBaseUnitValueBytes); returns the end of what it wrote.
constexpr std::size_t kBaseUnitValueBytes = 32;  // 20 digits, sign and point; or "%.17g"
char* WriteBaseUnitValue(char* at, int64_t value, int32_t unit);

}  // namespace Client
