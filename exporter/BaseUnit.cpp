/*
 * Turns a library value given in a catalogue unit into exact decimal text in the base unit.
 * Kilobytes and megabytes become bytes, megahertz becomes hertz, milliseconds and microseconds
 * become seconds, and percent becomes a fraction of one. Integer arithmetic on the magnitude keeps
 * every digit; only a product that overflows 64 bits falls back to a double.
 */
#include "exporter/MetricTable.h"

#include <cstdio>

namespace Exporter {
namespace {

struct Conversion {
    uint64_t multiplier;  // applied first
    unsigned decimals;    // then divided by 10^decimals
};

Conversion ConversionOf(int32_t unit) {
    switch (unit) {
        case StatsRegistry::SR_UNIT_PERCENT: return {1, 2};
        case StatsRegistry::SR_UNIT_KILOBYTE: return {1024, 0};
        case StatsRegistry::SR_UNIT_MEGABYTE: return {1048576, 0};
        case StatsRegistry::SR_UNIT_MEGAHERTZ: return {1000000, 0};
        case StatsRegistry::SR_UNIT_MICROSECOND: return {1, 6};
        case StatsRegistry::SR_UNIT_MILLISECOND: return {1, 3};
        case StatsRegistry::SR_UNIT_KILOBYTEPERSECOND: return {1024, 0};
        case StatsRegistry::SR_UNIT_MEGABYTEPERSECOND: return {1048576, 0};
        default: return {1, 0};  // number, second, watt, joule
    }
}

}  // namespace

std::string BaseUnitValue(int64_t value, int32_t unit) {
    const Conversion rule = ConversionOf(unit);
    const bool negative = value < 0;
    // |value|, exact for the most negative value too.
    uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    if (rule.multiplier != 1) {
        uint64_t product = 0;
        // A value beyond 2^64 / 1024 kilobytes has no exact byte count in 64 bits; the double
        // keeps 17 significant digits and the sign.
        if (__builtin_mul_overflow(magnitude, rule.multiplier, &product)) {
            char text[64];
            std::snprintf(text, sizeof text, "%.17g", static_cast<double>(value) * static_cast<double>(rule.multiplier));
            return text;
        }
        magnitude = product;
    }
    std::string digits = std::to_string(magnitude);
    if (rule.decimals > 0) {
        // For percent, 5 gives "5", is padded to "005" and split into "0" and "05", giving "0.05".
        // For milliseconds, 1500 splits into "1" and "500", which is trimmed to "1.5".
        if (digits.size() <= rule.decimals) digits.insert(0, rule.decimals + 1 - digits.size(), '0');
        std::string fraction = digits.substr(digits.size() - rule.decimals);
        digits.erase(digits.size() - rule.decimals);
        fraction.erase(fraction.find_last_not_of('0') + 1);
        if (!fraction.empty()) digits += "." + fraction;
    }
    return (negative && digits != "0" ? "-" : "") + digits;
}

}  // namespace Exporter
