/*
 * Measures how many terminal columns UTF-8 text takes, writes CSV records and column keys, and
 * prints a TextTable. Decode reads one UTF-8 sequence and is shared by DisplayWidth and
 * Utf8Length; In binary-searches the sorted range tables. Before writing any line, Print measures
 * every column over the rows, and over the header when it is printed, so each cell is padded to
 * its column's widest cell.
 */
#include "tools/TextTable.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>

namespace Tool {
namespace {

// Both bounds are inclusive, and each table must be sorted by first and free of overlaps for In to
// work.
struct Range {
    char32_t first;
    char32_t last;
};

// Characters a terminal draws two columns wide: East Asian wide and fullwidth, and emoji.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F202},
    {0x1F210, 0x1F23B}, {0x1F240, 0x1F248}, {0x1F250, 0x1F251}, {0x1F260, 0x1F265}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Characters that take no column of their own: combining marks, zero-width spaces and joiners,
// variation selectors, emoji skin tones.
constexpr Range kZero[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x20D0, 0x20FF}, {0x302A, 0x302D}, {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
    {0xFEFF, 0xFEFF}, {0x1F3FB, 0x1F3FF}, {0xE0000, 0xE0FFF},
};

template <std::size_t N>
bool In(const Range (&ranges)[N], char32_t c) {
    // upper_bound finds the first range starting above c, so the range before it is the only one
    // that can hold c. For 0x3042 in kWide it lands on {0x3400, ...}, and the range before,
    // {0x3041, 0x33FF}, holds it.
    const auto* at = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                      [](char32_t v, const Range& r) { return v < r.first; });
    return at != std::begin(ranges) && c <= std::prev(at)->last;
}

// The character at the start of `bytes` and its length in bytes; length 0 for a byte that starts
// no valid sequence (a stray continuation byte, a truncated or overlong sequence, a surrogate).
std::pair<char32_t, std::size_t> Decode(const unsigned char* bytes, std::size_t size) {
    const unsigned char lead = bytes[0];
    if (lead < 0x80) return {lead, 1};
    // Lead bytes F5 to FF fall into the 3 branch and are refused by the next check; 80 to C1
    // (continuation bytes and the overlong leads C0, C1) get 0.
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || length > size) return {0, 0};
    // 0x7F >> length keeps the lead byte's payload bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4.
    // For C3 A9 this gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((bytes[k] & 0xC0) != 0x80) return {0, 0};
        c = (c << 6) | (bytes[k] & 0x3F);
    }
    // Indexed by length, each entry is the smallest code point that needs that many bytes, so E0
    // 80 80, which decodes to 0, is refused as overlong.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 0};
    return {c, length};
}

}  // namespace

std::size_t DisplayWidth(const std::string& text) {
    std::size_t width = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, length] = Decode(bytes + i, text.size() - i);
        if (length == 0) {
            // A byte that starts no valid sequence counts one column and only that byte is
            // skipped, so decoding picks up again at the next byte.
            ++width;
            ++i;
            continue;
        }
        // kZero is checked first because some of its ranges lie inside kWide ranges, such as
        // 0x302A to 0x302D and the skin tones 0x1F3FB to 0x1F3FF.
        width += In(kZero, c) ? 0 : In(kWide, c) ? 2 : 1;
        i += length;
    }
    return width;
}

// Size 0 returns before Decode, which reads the first byte unconditionally.
std::size_t Utf8Length(const unsigned char* bytes, std::size_t size) { return size == 0 ? 0 : Decode(bytes, size).second; }

std::string ColumnKey(const std::string& title) {
    std::string key;
    for (unsigned char c : title) {
        // A run of other bytes becomes one '_', none is written before the first letter or digit,
        // and trailing ones are removed below.
        if (std::isalnum(c)) {
            key += static_cast<char>(std::tolower(c));
        } else if (!key.empty() && key.back() != '_') {
            key += '_';
        }
    }
    while (!key.empty() && key.back() == '_') key.pop_back();
    return key;
}

std::string CsvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += ',';
        const std::string& f = fields[i];
        // Only a field holding a comma, quote, CR or LF is quoted, with each quote doubled: a"b,c
        // becomes "a""b,c". An empty field list gives only CRLF.
        if (f.find_first_of(",\"\r\n") == std::string::npos) {
            line += f;
            continue;
        }
        line += '"';
        for (char c : f) line += c == '"' ? std::string("\"\"") : std::string(1, c);
        line += '"';
    }
    return line + "\r\n";
}

void TextTable::Print(std::ostream& out, bool header) const {
    std::vector<std::size_t> width(header_.size(), 0);
    auto measure = [&](const std::vector<std::string>& row) {
        // Cells beyond the header's column count are neither measured nor printed.
        for (std::size_t c = 0; c < row.size() && c < width.size(); ++c) width[c] = std::max(width[c], DisplayWidth(row[c]));
    };
    if (header) measure(header_);
    for (const auto& row : rows_) measure(row);
    auto print = [&](const std::vector<std::string>& row) {
        std::string line;
        for (std::size_t c = 0; c < width.size(); ++c) {
            // A row shorter than the header is padded out with empty cells.
            const std::string& cell = c < row.size() ? row[c] : std::string();
            const std::string pad(width[c] - DisplayWidth(cell), ' ');
            if (c > 0) line += "  ";
            line += right_[c] ? pad + cell : cell + pad;
        }
        // On a line of only blanks, npos + 1 wraps to 0 and the whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << '\n';
    };
    if (header) print(header_);
    for (const auto& row : rows_) print(row);
}

void TextTable::PrintCsv(std::ostream& out, bool header) const {
    if (header) {
        std::vector<std::string> keys;
        for (const auto& title : header_) keys.push_back(ColumnKey(title));
        out << CsvLine(keys);
    }
    for (const auto& row : rows_) out << CsvLine(row);
}

}  // namespace Tool
