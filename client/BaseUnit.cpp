#include "client/MetricTable.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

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
    if (magnitude < 10 && rule.decimals == 0) {  // most counts and levels of an idle device
        if (negative && magnitude != 0) *at++ = '-';
        *at++ = static_cast<char>('0' + magnitude);
        return at;
    }
    if (magnitude == 0) {
        *at++ = '0';
        return at;
    }
    if (negative) *at++ = '-';
    char* const digits = at;
    at = std::to_chars(digits, digits + 20, magnitude).ptr;
    if (rule.decimals == 0) return at;
    // Left-pad to one digit before the point, put the point in, then drop trailing zeros of the
    // fraction (and the point with them).
    std::size_t length = static_cast<std::size_t>(at - digits);
    if (length <= rule.decimals) {
        const std::size_t pad = rule.decimals + 1 - length;
        std::memmove(digits + pad, digits, length);
        std::memset(digits, '0', pad);
        length += pad;
    }
    char* const point = digits + (length - rule.decimals);
    std::memmove(point + 1, point, rule.decimals);
    *point = '.';
    at = point + 1 + rule.decimals;
    while (at[-1] == '0') --at;
    if (at[-1] == '.') --at;
    return at;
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
