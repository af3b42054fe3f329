// A table of text cells with a header row, printed as aligned columns or as CSV.
//
// Aligned: columns are separated by two blanks; a column marked right-aligned pads on the left;
// lines carry no trailing blanks. A cell's width is the columns a terminal gives it (DisplayWidth),
// so that CJK names and emoji keep the columns aligned.
// CSV (RFC 4180): the header as column keys (ColumnKey), a field with a comma, a double quote or a
// line break quoted, lines ended by CRLF.
// Either can leave out the header (`header` false).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace Tool {

// Terminal columns of UTF-8 `text`: 2 for East Asian wide and fullwidth characters and emoji, 0
// for combining marks, joiners and variation selectors, 1 for any other character and for each
// byte that is no part of a valid UTF-8 sequence (a terminal shows it as one replacement character).
std::size_t DisplayWidth(const std::string& text);

// The length of the valid UTF-8 sequence at the start of `bytes` (1 for ASCII), 0 when none starts there.
std::size_t Utf8Length(const unsigned char* bytes, std::size_t size);

// A header as a CSV or JSON key: lower case, words joined by '_' ("world group id" ->
// "world_group_id", "vNIC ports" -> "vnic_ports").
std::string ColumnKey(const std::string& title);

// One CSV record of `fields`, CRLF included.
std::string CsvLine(const std::vector<std::string>& fields);

class TextTable {
public:
    explicit TextTable(std::vector<std::string> header) : header_(std::move(header)), right_(header_.size(), false) {}

    void AlignRight(std::size_t column) { right_.at(column) = true; }
    // REQUIRES: `row` has as many cells as the header.
    void Add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    bool Empty() const noexcept { return rows_.empty(); }
    void Print(std::ostream& out, bool header = true) const;
    void PrintCsv(std::ostream& out, bool header = true) const;

private:
    std::vector<std::string> header_;
    std::vector<bool> right_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace Tool
