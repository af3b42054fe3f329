#include "client/MetricTable.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace Client {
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

char* WriteBaseUnitValue(char* at, int64_t value, int32_t unit) {
    const Conversion rule = ConversionOf(unit);
    const bool negative = value < 0;
    // |value|, exact for the most negative value too.
    uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    if (rule.multiplier != 1 && __builtin_mul_overflow(magnitude, rule.multiplier, &magnitude)) {
        const int n = std::snprintf(at, kBaseUnitValueBytes, "%.17g", static_cast<double>(value) * static_cast<double>(rule.multiplier));
        return at + n;
    }
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    std::size_t length = static_cast<std::size_t>(end - digits);
    if (negative && magnitude != 0) *at++ = '-';
    if (rule.decimals == 0) return std::copy(digits, digits + length, at);
    // Left-pad to one digit before the point, then drop trailing zeros of the fraction.
    char padded[40];
    const std::size_t pad = length <= rule.decimals ? rule.decimals + 1 - length : 0;
    std::fill(padded, padded + pad, '0');
    std::copy(digits, digits + length, padded + pad);
    length += pad;
    const std::size_t whole = length - rule.decimals;
    std::size_t fraction = rule.decimals;
    while (fraction > 0 && padded[whole + fraction - 1] == '0') --fraction;
    at = std::copy(padded, padded + whole, at);
    if (fraction == 0) return at;
    *at++ = '.';
    return std::copy(padded + whole, padded + whole + fraction, at);
}

void AppendBaseUnitValue(std::string& out, int64_t value, int32_t unit) {
    char text[kBaseUnitValueBytes];
    out.append(text, static_cast<std::size_t>(WriteBaseUnitValue(text, value, unit) - text));
}

std::string BaseUnitValue(int64_t value, int32_t unit) {
    std::string out;
    AppendBaseUnitValue(out, value, unit);
    return out;
}

}  // namespace Client
