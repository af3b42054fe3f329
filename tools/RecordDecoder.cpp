/*
 * Decodes the bytes of a sysinfo record into labelled text through the exported type tables.
 * DecodeRecord starts a Decoder at offset 0. Its Decode recurses through structure members and
 * array elements, bounds-checks each leaf against the record size, and appends one (label, text)
 * pair per value. FormatScalar, EnumValueText, QuotedString and Hex render the leaf kinds.
 * Integers are read little-endian, least significant byte first.
 */
#include "tools/RecordDecoder.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "tools/TextTable.h"

namespace Tool {
namespace {

using StatsRegistry::KelTypeDef;

uint64_t ReadUnsigned(const uint8_t* bytes, std::size_t size) {
    uint64_t v = 0;
    // Little-endian: bytes {0x34, 0x12} give 0x1234. Callers pass at most 8 bytes.
    for (std::size_t i = size; i-- > 0;) v = (v << 8) | bytes[i];
    return v;
}

int64_t SignExtend(uint64_t raw, std::size_t size) {
    if (size >= 8) return static_cast<int64_t>(raw);
    const uint64_t sign = uint64_t{1} << (8 * size - 1);
    // For sizes below 8, flipping then subtracting the sign bit extends it. Size 1: raw 0xff ->
    // 0x7f - 0x80 -> -1, while raw 0x7f stays 127.
    return static_cast<int64_t>((raw ^ sign) - sign);
}

std::string Literal(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // "%%" collapses to "%", because this text is appended as is and never passes through
        // printf.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
    }
    return out;
}

std::string Hex(const uint8_t* bytes, std::size_t size) {
    std::string out = "0x";
    char digits[3];
    // Bytes are written from last to first, so the hex reads as the little-endian value: {0x34,
    // 0x12} -> "0x1234".
    for (std::size_t i = size; i-- > 0;) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        out += digits;
    }
    return out;
}

std::string QuotedString(const uint8_t* bytes, std::size_t size) {
    std::string out = "\"";
    std::size_t end = 0;
    while (end < size && bytes[end] != 0) ++end;
    for (std::size_t i = 0; i < end; ++i) {
        const uint8_t c = bytes[i];
        // Utf8Length is given only the bytes before end, so a multi-byte character cannot reach
        // past the NUL or the array.
        const std::size_t length = c >= 0x80 ? Utf8Length(bytes + i, end - i) : 0;
        if (length > 1) {  // a character beyond ASCII, shown as itself (as get shows names)
            out.append(reinterpret_cast<const char*>(bytes + i), length);
            i += length - 1;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c <= 0x7e) {
            out += static_cast<char>(c);
        } else {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        }
    }
    return out + "\"";
}

bool IsCharacter(const KelTypeDef& t) {
    // A one-byte scalar printed with "%s" counts as a character, so an array of them decodes as
    // one string.
    return t.kind == StatsRegistry::KEL_KIND_SCALAR && t.size == 1 && t.format != nullptr && std::strcmp(t.format, "%s") == 0;
}

std::string EnumValueText(const KelTypeDef& t, int64_t value) {
    const auto* elements = t.elemIndexOrTable.elements;
    const uintptr_t count = elements ? t.elemTypeOrCount.count : 0;
    for (uintptr_t i = 0; i < count; ++i) {
        // An exact match with an element wins, even in a flag set.
        if (elements[i].value == value) return elements[i].text;
    }
    // A non-flag enumeration with an unknown value, and a flag set of 0, are written in decimal.
    if (!t.isFlagSet || value == 0) return std::to_string(value);
    uint64_t rest = static_cast<uint64_t>(value);
    std::string out;
    for (uintptr_t i = 0; i < count; ++i) {
        // Each element is taken as its low 32 bits. It is used only when all its bits are still
        // set, and then they are cleared. With A=1, B=2, C=4, the value 11 reads "A|B|0x8".
        const uint64_t bits = static_cast<uint32_t>(elements[i].value);
        if (bits != 0 && (rest & bits) == bits) {
            out += (out.empty() ? "" : "|") + std::string(elements[i].text);
            rest &= ~bits;
        }
    }
    if (rest != 0) {
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(rest));
        out += (out.empty() ? "" : "|") + std::string(hex);
    }
    return out;
}

class Decoder {
public:
    Decoder(const uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    void Decode(const KelTypeDef& t, std::size_t offset, const std::string& label) {
        // Structures and arrays are walked member by member; each value checks its own bytes.
        const bool composite = t.kind == StatsRegistry::KEL_KIND_STRUCT ||
                               (t.kind == StatsRegistry::KEL_KIND_ARRAY && t.elemTypeOrCount.elemType != nullptr &&
                                !IsCharacter(*t.elemTypeOrCount.elemType));
        // The test is written as t.size > size_ - offset after offset > size_, so offset + t.size
        // cannot overflow. Composites skip it because each member checks its own bytes; a
        // character array is checked as one block.
        if (!composite && (offset > size_ || t.size > size_ - offset)) {
            out_.emplace_back(label, "(beyond the record)");
            return;
        }
        const uint8_t* at = composite ? nullptr : bytes_ + offset;
        switch (t.kind) {
            case StatsRegistry::KEL_KIND_SCALAR: out_.emplace_back(label, FormatScalar(t.format, t.size, at)); break;
            case StatsRegistry::KEL_KIND_ENUM: {
                // Enumerations wider than 8 bytes are read from their first 8 bytes.
                const std::size_t width = t.size > 8 ? 8 : t.size;
                out_.emplace_back(label, EnumValueText(t, SignExtend(ReadUnsigned(at, width), width)));
                break;
            }
            case StatsRegistry::KEL_KIND_STRUCT: {
                const auto* fields = t.elemIndexOrTable.fields;
                const uintptr_t count = fields ? t.elemTypeOrCount.count : 0;
                for (uintptr_t i = 0; i < count; ++i) {
                    // Top-level structure members have no prefix; nested ones become
                    // "outer.member".
                    const std::string child = label.empty() ? fields[i].name : label + "." + fields[i].name;
                    Decode(*fields[i].typeDef, offset + fields[i].offset, child);
                }
                break;
            }
            case StatsRegistry::KEL_KIND_ARRAY: {
                const KelTypeDef* elem = t.elemTypeOrCount.elemType;
                if (elem == nullptr) break;
                if (IsCharacter(*elem)) {
                    out_.emplace_back(label, QuotedString(at, t.size));
                    break;
                }
                // A zero-size element would divide by zero below; such an array yields no fields.
                if (elem->size == 0) break;
                // The element count rounds down; trailing bytes that do not fill a whole element
                // are not decoded.
                for (std::size_t i = 0; i < t.size / elem->size; ++i) {
                    Decode(*elem, offset + i * elem->size, label + "[" + std::to_string(i) + "]");
                }
                break;
            }
            // Any other kind is shown as its raw bytes in hexadecimal.
            default: out_.emplace_back(label, Hex(at, t.size)); break;
        }
    }

    // Moves the results out; call it once, after Decode.
    std::vector<DecodedField> Take() { return std::move(out_); }

private:
    const uint8_t* bytes_;
    std::size_t size_;
    std::vector<DecodedField> out_;
};

}  // namespace

std::string FormatScalar(const char* format, std::size_t size, const uint8_t* bytes) {
    if (size != 1 && size != 2 && size != 4 && size != 8) return Hex(bytes, size);
    const uint64_t raw = ReadUnsigned(bytes, size);
    // A null format prints as "%u".
    const std::string f = format ? format : "%u";
    std::size_t start = 0;
    while ((start = f.find('%', start)) != std::string::npos && start + 1 < f.size() && f[start + 1] == '%') start += 2;
    if (start == std::string::npos || start + 1 >= f.size()) return Literal(f) + std::to_string(raw);
    std::size_t i = start + 1;
    std::string conversion = "%";
    while (i < f.size() && std::strchr("-+ #0", f[i]) != nullptr) conversion += f[i++];
    while (i < f.size() && (std::isdigit(static_cast<unsigned char>(f[i])) || f[i] == '.')) conversion += f[i++];
    while (i < f.size() && std::strchr("hlLqjzt", f[i]) != nullptr) ++i;  // the value's size decides
    // A format that ends after its flags or width converts as 'u'.
    const char conv = i < f.size() ? f[i] : 'u';
    char text[128];
    switch (conv) {
        case 'd':
        case 'i':
            // Only d and i sign-extend: the 2-byte value 0xffff is -1 with "%d" but 65535 with
            // "%u".
            std::snprintf(text, sizeof text, (conversion + "lld").c_str(), static_cast<long long>(SignExtend(raw, size)));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            std::snprintf(text, sizeof text, (conversion + "ll" + conv).c_str(), static_cast<unsigned long long>(raw));
            break;
        case 'c':
        case 's': {
            const char c = static_cast<char>(raw & 0xff);
            // c and s print the low byte as a character, or '?' when it is not printable.
            text[0] = (c >= 0x20 && c <= 0x7e) ? c : '?';
            text[1] = '\0';
            break;
        }
        // Any other conversion letter prints the unsigned value in decimal and ignores flags and
        // width.
        default: std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(raw)); break;
    }
    std::string out = Literal(f.substr(0, start)) + text + Literal(i < f.size() ? f.substr(i + 1) : "");
    // "%-6d" with 42 gives "42    ", trimmed to "42"; an all-blank result becomes empty.
    out.erase(out.find_last_not_of(" \t") + 1);
    return out;
}

std::vector<DecodedField> DecodeRecord(const StatsRegistry::KelTypeDef& type, const uint8_t* bytes, std::size_t size,
                                       const std::string& label) {
    Decoder decoder(bytes, size);
    // A structure record passes an empty label, so its members are labelled by their bare names.
    decoder.Decode(type, 0, type.kind == StatsRegistry::KEL_KIND_STRUCT ? std::string() : label);
    return decoder.Take();
}

}  // namespace Tool
