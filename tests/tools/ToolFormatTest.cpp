// The tool's output formats: tables, scalar print formats and record decoding.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "tarnstats/KELStats.h"
#include "sim/RecordEncoders.h"
#include "tarnstats/KernelRecords.h"
#include "tarnstats/StatCatalogue.h"
#include "client/StatNames.h"
#include "client/CodeTexts.h"
#include "tools/RecordDecoder.h"
#include "tools/TextTable.h"
#include "tools/Units.h"

namespace {

// Columns 0 and 2 are right-aligned and the others padded on the right, with two blanks between
// columns. An empty last cell adds no padding, so the "10" row ends right after "longer name".
TEST(ToolTextTable, ColumnsAlignWithoutTrailingBlanks) {
    Tool::TextTable table({"id", "name", "value"});
    table.AlignRight(0);
    table.AlignRight(2);
    table.Add({"7", "a", "12345"});
    table.Add({"10", "longer name", ""});
    std::ostringstream out;
    table.Print(out);
    EXPECT_EQ(out.str(),
              "id  name         value\n"
              " 7  a            12345\n"
              "10  longer name\n");
}

TEST(ToolTextTable, WidthIsWhatATerminalShows) {
    const std::pair<const char*, std::size_t> cases[] = {
        {"abc", 3},       {"l\u00e5n2", 4},    {"\u78c1\u76d80", 5},  {"up\U0001F680", 4}, {"e\u0301", 1},
        {"\xff\xfe", 2}, {"\xe7\xa3", 2},     {"\xc0\xaf", 2},       {"\xed\xa0\x80", 3}, {"\xf4\x90\x80\x80", 4},
    };
    // Each case pairs a text with the number of terminal columns DisplayWidth must report for it.
    // The streamed text names the failing case.
    for (const auto& [text, width] : cases) EXPECT_EQ(Tool::DisplayWidth(text), width) << text;
}

TEST(ToolTextTable, CsvIsRfc4180) {
    // Fields holding a comma, a quote or a line break are quoted and their quotes doubled. A plain
    // or empty field stays bare, and the line ends in CRLF.
    EXPECT_EQ(Tool::CsvLine({"a", "b,c", "say \"hi\"", "two\nlines", ""}), "a,\"b,c\",\"say \"\"hi\"\"\",\"two\nlines\",\r\n");
}

TEST(ToolUnits, ValuesAreScaledToTheLargestUnitThatKeepsThemAtOne) {
    using namespace StatsRegistry;
    const struct {
        int64_t value;
        int32_t unit;
        const char* text;
    } cases[] = {
        {1023, SR_UNIT_KILOBYTE, "1023 KiB"},       {1024, SR_UNIT_KILOBYTE, "1.0 MiB"},
        {1048575, SR_UNIT_KILOBYTE, "1.0 GiB"},     {-1536, SR_UNIT_KILOBYTE, "-1.5 MiB"},
        {INT64_MAX, SR_UNIT_KILOBYTE, "8192.0 EiB"}, {999, SR_UNIT_MEGAHERTZ, "999 MHz"},
        {2400, SR_UNIT_MEGAHERTZ, "2.4 GHz"},       {60000, SR_UNIT_KILOBYTEPERSECOND, "58.6 MiB/s"},
        {850, SR_UNIT_MICROSECOND, "850 µs"},       {1500, SR_UNIT_MILLISECOND, "1.5 s"},
        {23, SR_UNIT_PERCENT, "23 %"},              {7, SR_UNIT_NUMBER, "7"},
    };
    // The unit is chosen after rounding to one decimal. 1048575 KiB is about 1023.99 MiB, which
    // would print as 1024.0 MiB, so it moves up to 1.0 GiB. INT64_MAX KiB is 2^63 / 2^50 = 8192
    // EiB, so EiB is the largest unit. Hertz scale by 1000 (2400 MHz gives 2.4 GHz), bytes by 1024
    // (60000 kB/s gives 58.6 MiB/s). Values under the next unit keep their own unit and print with
    // no decimal.
    for (const auto& c : cases) EXPECT_EQ(Tool::HumanValue(c.value, c.unit), c.text) << c.value << " unit " << c.unit;
}

TEST(ToolRecordDecoder, ScalarsFollowTheirPrintFormat) {
    const uint8_t minus2[8] = {0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    // The size argument picks how many leading bytes are read. So the same buffer gives -2 or
    // 18446744073709551614 at 8 bytes, and -2 or 65534 at 2 bytes, depending on the conversion.
    EXPECT_EQ(Tool::FormatScalar("%Ld", 8, minus2), "-2");
    EXPECT_EQ(Tool::FormatScalar("%Lu", 8, minus2), "18446744073709551614");
    EXPECT_EQ(Tool::FormatScalar("%d", 2, minus2), "-2");
    EXPECT_EQ(Tool::FormatScalar("%u", 2, minus2), "65534");
    EXPECT_EQ(Tool::FormatScalar("0x%04x", 2, minus2), "0xfffe");
    EXPECT_EQ(Tool::FormatScalar("0x%02x ", 1, minus2), "0xfe") << "the trailing blank is dropped";
    EXPECT_EQ(Tool::FormatScalar("%#x", 8, minus2), "0xfffffffffffffffe");
    const uint8_t five[4] = {5, 0, 0, 0};
    EXPECT_EQ(Tool::FormatScalar("%Lu KB", 4, five), "5 KB");
    EXPECT_EQ(Tool::FormatScalar("%u%% busy", 4, five), "5% busy");
    // A format with no conversion still shows the value, appended to the format's text.
    EXPECT_EQ(Tool::FormatScalar("plain", 4, five), "plain5");
    const uint8_t letter[1] = {'Q'};
    EXPECT_EQ(Tool::FormatScalar("%c", 1, letter), "Q");
    // A size of 3 fits no integer width, so the bytes are shown in hex instead of going through
    // the format.
    EXPECT_EQ(Tool::FormatScalar("%u", 3, five), "0x000005") << "odd sizes are shown as bytes";
}

TEST(ToolRecordDecoder, RecordsAreDecodedThroughTheExportedTypes) {
    // A stat set record of two stats, through StatsRegistry_GetStruct2, in a short buffer: what
    // lies beyond is named, never read (a whole record: the read example of docs/tool.md).
    const auto* getStruct = Client::FindType("StatsRegistry_GetStruct2");
    ASSERT_NE(getStruct, nullptr);
    const std::vector<uint8_t> record = Sim::EncodeStatSet({{7, -3}, {8, 41}});
    ASSERT_EQ(record.size(), getStruct->size);
    // Only 20 bytes are passed although the record is whole. Fields lying past them are named with
    // a placeholder text and never read. The last argument plays no part in the labels of a
    // struct's members.
    EXPECT_EQ(Tool::DecodeRecord(*getStruct, record.data(), 20, "ignored"),
              (std::vector<Tool::DecodedField>{{"numStats", "2"},
                                               {"stats[0].id", "7"},
                                               {"stats[0].value", "-3"},
                                               {"stats[1].id", "(beyond the record)"},
                                               {"stats[1].value", "(beyond the record)"}}));

    // A character array is one string, cut at the first NUL, odd bytes escaped.
    const auto* name = Client::FindType("VSCSIKel_DevName");
    ASSERT_NE(name, nullptr);
    std::vector<uint8_t> text = Sim::EncodeVscsiName("d\"1\x01");
    ASSERT_EQ(text.size(), name->size);
    // The field is quoted, and the quote and the control byte are escaped.
    EXPECT_EQ(Tool::DecodeRecord(*name, text.data(), text.size(), "name"),
              (std::vector<Tool::DecodedField>{{"name", "\"d\\\"1\\x01\""}}));
    std::fill(text.begin(), text.end(), 'x');  // no NUL at all: the whole field
    EXPECT_EQ(Tool::DecodeRecord(*name, text.data(), text.size(), "name")[0].second, "\"" + std::string(16, 'x') + "\"");

    // Enumerations: unknown values in decimal (known ones by display text: ToolMetadataRecords).
    const auto* unit = Client::FindType("SRStatUnit");
    ASSERT_NE(unit, nullptr);
    const int32_t code = -7;
    // -7 matches no element of the enumeration, so it is printed as a plain decimal.
    EXPECT_EQ(Tool::DecodeRecord(*unit, reinterpret_cast<const uint8_t*>(&code), 4, "unit")[0].second, "-7");
}

TEST(ToolRecordDecoder, FlagSetsJoinTheTextsOfTheirBits) {
    // Any flag set of the schema with two single-bit elements will do.
    for (uint32_t t = 0; t < kelMaxTypeDefs; ++t) {
        const auto& type = kelTypeDefsLookupTab[t];
        if (type.kind != StatsRegistry::KEL_KIND_ENUM || !type.isFlagSet || type.size != 4) continue;
        std::vector<const StatsRegistry::KelEnumElement*> bits;
        for (uintptr_t i = 0; i < type.elemTypeOrCount.count; ++i) {
            const auto& e = type.elemIndexOrTable.elements[i];
            // e.value & (e.value - 1) is zero only for a power of two, for example 8 & 7 == 0. A
            // positive value that passes has exactly one bit set.
            if (e.value > 0 && (e.value & (e.value - 1)) == 0) bits.push_back(&e);
        }
        if (bits.size() < 2) continue;
        const int32_t unknownBit = 0x40000000;
        bool clash = false;
        // The type is skipped if any element uses the probe bit, or if an element equals the two
        // chosen bits together. Either would let the decoder name the value differently from the
        // joined texts checked below.
        for (uintptr_t i = 0; i < type.elemTypeOrCount.count; ++i) {
            const int32_t v = type.elemIndexOrTable.elements[i].value;
            clash = clash || (v & unknownBit) != 0 || v == (bits[0]->value | bits[1]->value);
        }
        if (clash) continue;
        const int32_t value = bits[0]->value | bits[1]->value | unknownBit;
        const auto fields = Tool::DecodeRecord(type, reinterpret_cast<const uint8_t*>(&value), 4, "flags");
        ASSERT_EQ(fields.size(), 1u);
        const std::string& text = fields[0].second;
        SCOPED_TRACE(type.name);
        EXPECT_NE(text.find(bits[0]->text), std::string::npos) << text;
        EXPECT_NE(text.find(bits[1]->text), std::string::npos) << text;
        // Bits that no element names are kept as a hex remainder after the joined texts.
        EXPECT_NE(text.find("|0x40000000"), std::string::npos) << text;
        // One suitable type is enough.
        return;
    }
    GTEST_SKIP() << "the schema has no flag set with two single-bit elements";
}

}  // namespace
