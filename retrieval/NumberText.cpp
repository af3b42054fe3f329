/*
 * Parses and formats decimal 64-bit numbers without streams. ReadMagnitude does the shared scan of
 * white space, sign and digits with an overflow check, and the two parsers map sign and magnitude
 * onto their own ranges. WriteNumber writes digits backwards into a 20-byte stack buffer, which
 * the append, set and format functions then copy from.
 */
#include "retrieval/NumberText.h"

#include <cstring>
#include <limits>

namespace StatsRegistry {
namespace NumberText {
namespace {

// Space plus the range from tab to carriage return (tab, line feed, vertical tab, form feed,
// carriage return) is the classic locale's white space.
bool IsSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Skips white space and reads the sign and magnitude. Fails when no digit follows the sign or the
// magnitude exceeds 2^64 - 1.
bool ReadMagnitude(const std::string& text, bool& negative, unsigned long long& magnitude) noexcept {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && IsSpace(text[i])) ++i;
    negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Text such as "", "+" or " -x" fails here, with the magnitude not written.
    if (i >= n || text[i] < '0' || text[i] > '9') return false;

    const char* p = text.data() + i;
    const char* const end = text.data() + n;
    unsigned long long result = 0;
    // Nineteen digits never exceed 2^64 - 1, so the first nineteen need no overflow check.
    const char* const unchecked = end - p > 19 ? p + 19 : end;
    for (; p < unchecked; ++p) {
        // A non-digit wraps to a value above 9 in the unsigned subtraction, so a single comparison
        // ends the digits.
        const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
        if (digit > 9) break;
        result = result * 10 + digit;
    }
    // This is also reached when the text ended within nineteen characters; the loop below then
    // runs zero times.
    if (p == unchecked) {
        // result * 10 + digit stays within 2^64 - 1 exactly when result < kTenth, or result ==
        // kTenth and digit <= kLastDigit.
        constexpr unsigned long long kTenth = ~0ull / 10;
        // Since 2^64 - 1 is 18446744073709551615, kTenth is 1844674407370955161 and kLastDigit is
        // 5.
        constexpr unsigned kLastDigit = static_cast<unsigned>(~0ull % 10);
        for (; p < end; ++p) {
            const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
            if (digit > 9) break;
            // For "18446744073709551616", the first nineteen digits give kTenth, and the final 6
            // is above 5, so the parse fails.
            if (result > kTenth || (result == kTenth && digit > kLastDigit)) return false;
            result = result * 10 + digit;
        }
    }
    magnitude = result;
    return true;
}

}  // namespace

bool ParseSigned64(const std::string& text, long long& value) noexcept {
    bool negative = false;
    unsigned long long magnitude = 0;
    if (!ReadMagnitude(text, negative, magnitude)) return false;
    constexpr unsigned long long kMax = std::numeric_limits<long long>::max();
    if (negative) {
        // The negative side reaches one step further. A magnitude of 9223372036854775808 is stored
        // as the minimum directly, because negating it as a long long would overflow.
        if (magnitude > kMax + 1) return false;
        value = magnitude == kMax + 1 ? std::numeric_limits<long long>::min() : -static_cast<long long>(magnitude);
    } else {
        if (magnitude > kMax) return false;
        value = static_cast<long long>(magnitude);
    }
    return true;
}

bool ParseUnsigned64(const std::string& text, unsigned long long& value) noexcept {
    bool negative = false;
    unsigned long long magnitude = 0;
    if (!ReadMagnitude(text, negative, magnitude)) return false;
    // Unsigned subtraction wraps, so "-1" gives 2^64 - 1 and "-0" gives 0.
    value = negative ? (0ull - magnitude) : magnitude;
    return true;
}

namespace {

// Writes the decimal digits of `value` to the end of `end`, two at a time; returns the first.
template <typename Unsigned>
char* WriteDigits(char* end, Unsigned value) noexcept {
    // Holds the texts "00" to "99" back to back, so the pair for n starts at index 2n.
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char* first = end;
    while (value >= 100) {
        // For 1234, "34" is written first, then the remaining 12 is written by the two-digit
        // branch below, giving "1234".
        const unsigned pair = static_cast<unsigned>(value % 100) * 2;
        value /= 100;
        *--first = kPairs[pair + 1];
        *--first = kPairs[pair];
    }
    if (value >= 10) {
        const unsigned pair = static_cast<unsigned>(value) * 2;
        *--first = kPairs[pair + 1];
        *--first = kPairs[pair];
    } else {
        *--first = static_cast<char>('0' + value);
    }
    return first;
}

// Most instance numbers fit 32 bits, where dividing is cheaper.
char* WriteNumber(char* end, unsigned long long value) noexcept {
    return value <= 0xFFFFFFFFu ? WriteDigits(end, static_cast<uint32_t>(value)) : WriteDigits(end, value);
}

}  // namespace

void AppendUnsigned64(std::string& out, unsigned long long value) {
    // Twenty bytes hold the twenty digits of 2^64 - 1. No terminator is needed because the length
    // is passed explicitly.
    char digits[20];
    char* const end = digits + sizeof digits;
    const char* const first = WriteNumber(end, value);
    out.append(first, static_cast<size_t>(end - first));
}

void SetUnsigned64(std::string& out, unsigned long long value) {
    char digits[20];
    char* const end = digits + sizeof digits;
    const char* const first = WriteNumber(end, value);
    const size_t length = static_cast<size_t>(end - first);
    // Resizing only when the length differs keeps the string's storage, and the copy then
    // overwrites every byte. At least one digit is always written, so &out[0] is valid.
    if (out.size() != length) out.resize(length);
    std::memcpy(&out[0], first, length);
}

std::string FormatUnsigned64(unsigned long long value) {
    std::string out;
    AppendUnsigned64(out, value);
    return out;
}

}  // namespace NumberText
}  // namespace StatsRegistry
