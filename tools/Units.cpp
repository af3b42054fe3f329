/*
 * Writes an integer stat value in its unit for people. HumanValue picks the unit list and step for
 * each SRStatUnit code and hands the value to Scaled. Scaled divides by the step while the value
 * is large enough and another unit remains.
 */
#include "tools/Units.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "tarnstats/StatCatalogue.h"

namespace Tool {
namespace {

// `amount` of `units[0]`, each next unit `step` times the one before. A scaled amount that its
// one decimal would round up to `step` ("1024.0 MiB") is written in the next unit ("1.0 GiB").
std::string Scaled(long double amount, long double step, std::initializer_list<const char*> units) {
    const char* const* unit = units.begin();
    bool scaled = false;
    // After the first division the threshold drops to step - 0.05, the smallest value %.1Lf prints
    // as the step: 1048575 KiB gives 1023.999 MiB, which moves on to "1.0 GiB". The last unit
    // takes any larger amount.
    while (std::fabs(amount) >= (scaled ? step - 0.05L : step) && unit + 1 != units.end()) {
        amount /= step;
        ++unit;
        scaled = true;
    }
    char text[64];
    std::snprintf(text, sizeof text, scaled ? "%.1Lf %s" : "%.0Lf %s", amount, *unit);
    return text;
}

}  // namespace

std::string HumanValue(int64_t value, int32_t unit) {
    const long double v = static_cast<long double>(value);
    switch (unit) {
        // Percent and seconds are never scaled, and an unknown code falls to the bare number.
        case StatsRegistry::SR_UNIT_PERCENT: return std::to_string(value) + " %";
        case StatsRegistry::SR_UNIT_KILOBYTE: return Scaled(v, 1024, {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"});
        case StatsRegistry::SR_UNIT_MEGABYTE: return Scaled(v, 1024, {"MiB", "GiB", "TiB", "PiB", "EiB"});
        case StatsRegistry::SR_UNIT_MEGAHERTZ: return Scaled(v, 1000, {"MHz", "GHz", "THz"});
        case StatsRegistry::SR_UNIT_MICROSECOND: return Scaled(v, 1000, {"µs", "ms", "s"});
        case StatsRegistry::SR_UNIT_MILLISECOND: return Scaled(v, 1000, {"ms", "s"});
        case StatsRegistry::SR_UNIT_SECOND: return std::to_string(value) + " s";
        case StatsRegistry::SR_UNIT_KILOBYTEPERSECOND: return Scaled(v, 1024, {"KiB/s", "MiB/s", "GiB/s", "TiB/s"});
        case StatsRegistry::SR_UNIT_MEGABYTEPERSECOND: return Scaled(v, 1024, {"MiB/s", "GiB/s", "TiB/s"});
        case StatsRegistry::SR_UNIT_WATT: return Scaled(v, 1000, {"W", "kW", "MW"});
        case StatsRegistry::SR_UNIT_JOULE: return Scaled(v, 1000, {"J", "kJ", "MJ", "GJ"});
        default: return std::to_string(value);
    }
}

}  // namespace Tool
