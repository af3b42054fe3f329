#include "client/MetricTable.h"

#include <charconv>
#include <cstdint>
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

// The decimal digits of `n` at `at`; numbers below 2^32 (most values) in 32-bit arithmetic.
char* WriteDigits(char* at, uint64_t n) {
    if (n <= UINT32_MAX) return std::to_chars(at, at + 20, static_cast<uint32_t>(n)).ptr;
    return std::to_chars(at, at + 20, n).ptr;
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
    if (rule.decimals == 0) return WriteDigits(at, magnitude);
    // The whole part ("0" when the digits are all fraction), then the fraction without its
    // trailing zeros, and no point when nothing is left of it.
    char digits[24];
    const std::size_t length = static_cast<std::size_t>(WriteDigits(digits, magnitude) - digits);
    std::size_t fraction = 0, zeros = 0;  // where the fraction's digits start; zeros before them
    if (length > rule.decimals) {
        fraction = length - rule.decimals;
        for (std::size_t i = 0; i < fraction; ++i) *at++ = digits[i];
    } else {
        *at++ = '0';
        zeros = rule.decimals - length;
    }
    std::size_t end = length;
    while (end > fraction && digits[end - 1] == '0') --end;
    if (end == fraction) return at;
    *at++ = '.';
    for (std::size_t i = 0; i < zeros; ++i) *at++ = '0';
    for (std::size_t i = fraction; i < end; ++i) *at++ = digits[i];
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
