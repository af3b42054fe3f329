#include "tools/TextTable.h"

#include <algorithm>

namespace Tool {
namespace {

// Columns a cell takes on a terminal: one per UTF-8 character (continuation bytes take none).
std::size_t Width(const std::string& text) {
    std::size_t width = 0;
    for (unsigned char c : text) width += (c & 0xC0) != 0x80;
    return width;
}

}  // namespace

void TextTable::Print(std::ostream& out) const {
    std::vector<std::size_t> width(header_.size(), 0);
    auto measure = [&](const std::vector<std::string>& row) {
        for (std::size_t c = 0; c < row.size() && c < width.size(); ++c) width[c] = std::max(width[c], Width(row[c]));
    };
    measure(header_);
    for (const auto& row : rows_) measure(row);
    auto print = [&](const std::vector<std::string>& row) {
        std::string line;
        for (std::size_t c = 0; c < width.size(); ++c) {
            const std::string& cell = c < row.size() ? row[c] : std::string();
            const std::string pad(width[c] - Width(cell), ' ');
            if (c > 0) line += "  ";
            line += right_[c] ? pad + cell : cell + pad;
        }
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << '\n';
    };
    print(header_);
    for (const auto& row : rows_) print(row);
}

}  // namespace Tool
