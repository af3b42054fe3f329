/*
 * Rewrites a Prometheus 0.0.4 text answer as OpenMetrics in one pass over its lines, and judges
 * from an Accept header which of the two formats to send. HELP and TYPE lines lose a counter's
 * "_total" from the family name; a HELP line learns its type by looking ahead at the next line. A
 * TYPE line may be followed by a UNIT line taken from the family's suffix, and every other line is
 * copied unchanged. PrefersOpenMetrics splits the header into media ranges, and Quality reads each
 * range's parameters.
 */
#include "client/OpenMetrics.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace Client {
namespace {

// Suffixes that earn a UNIT line; the first one the family ends in is used.
constexpr std::string_view kUnits[] = {"bytes_per_second", "seconds", "bytes", "hertz", "ratio", "watts", "joules"};
constexpr std::string_view kTotal = "_total";

// Only a whole-word suffix counts: "disk_read_bytes" ends in "bytes", but "diskbytes" and "bytes"
// alone do not, since a '_' must come right before it.
bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() > end.size() && text.substr(text.size() - end.size()) == end &&
           text[text.size() - end.size() - 1] == '_';
}

std::string_view Unit(std::string_view family) {
    for (std::string_view unit : kUnits) {
        if (EndsWith(family, unit)) return unit;
    }
    return {};
}

// "# HELP name text" or "# TYPE name type": the name and the rest.
std::string_view Word(std::string_view line, std::size_t at) {
    const std::size_t end = line.find(' ', at);
    return line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

// The TYPE line following the HELP line at `at` in `text`, or "".
std::string_view TypeOf(const std::string& text, std::size_t at) {
    const std::size_t next = text.find('\n', at);
    // With no following line, or a following line that is not a TYPE line, the result is "", and
    // the HELP line keeps its full family name.
    if (next == std::string::npos || text.compare(next + 1, 7, "# TYPE ") != 0) return {};
    const std::size_t end = text.find('\n', next + 1);
    const std::string_view line(text.data() + next + 1, end - next - 1);
    return line.substr(line.rfind(' ') + 1);
}

void AppendHelp(std::string& out, std::string_view family, std::string_view help) {
    out.append("# HELP ").append(family).push_back(' ');
    for (char c : help) {
        if (c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('\n');
}

}  // namespace

void AppendOpenMetrics(std::string& out, const std::string& text) {
    // Reserves the input's size plus a sixteenth plus 8 bytes, on top of what `out` already holds.
    out.reserve(out.size() + text.size() + text.size() / 16 + 8);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + at, end - at);
        if (line.compare(0, 7, "# HELP ") == 0) {
            std::string_view family = Word(line, 7);
            // The help text starts after "# HELP ", the name and one space. For "# HELP x_total
            // Bytes read" that is 7 + 7 + 1 = 15. The min gives an empty help when nothing follows
            // the name.
            const std::string_view help = line.substr(std::min(line.size(), 8 + family.size()));
            // The name is cut only when the next line types it as a counter: "x_total" followed by
            // "# TYPE x_total counter" becomes "x", the same name the TYPE branch writes. Sample
            // lines keep "_total" because they fall to the copying branch.
            if (TypeOf(text, at) == "counter" && EndsWith(family, kTotal.substr(1))) {
                family.remove_suffix(kTotal.size());
            }
            AppendHelp(out, family, help);
        } else if (line.compare(0, 7, "# TYPE ") == 0) {
            std::string_view family = Word(line, 7);
            const std::string_view type = line.substr(line.rfind(' ') + 1);
            if (type == "counter" && EndsWith(family, kTotal.substr(1))) family.remove_suffix(kTotal.size());
            out.append("# TYPE ").append(family).push_back(' ');
            out.append(type).push_back('\n');
            // The unit is read from the name after the cut, so a counter "x_bytes_total" gets "#
            // UNIT x_bytes bytes".
            const std::string_view unit = Unit(family);
            if (!unit.empty()) out.append("# UNIT ").append(family).append(" ").append(unit).push_back('\n');
        } else {
            out.append(line).push_back('\n');
        }
        // Every branch above ends its output line with a line feed, including a last input line
        // that has none.
        at = end + 1;
    }
    out.append("# EOF\n");
}

namespace {

// The q-value of one media range's parameters ("; q=0.5; version=1.0.0"), and its version.
double Quality(std::string_view params, std::string_view& version) {
    double q = 1;
    std::size_t at = 0;
    while (at < params.size()) {
        std::size_t end = params.find(';', at);
        if (end == std::string_view::npos) end = params.size();
        std::string_view p = params.substr(at, end - at);
        while (!p.empty() && (p.front() == ' ' || p.front() == '\t')) p.remove_prefix(1);
        while (!p.empty() && (p.back() == ' ' || p.back() == '\t')) p.remove_suffix(1);
        // The 'q' may be either case. atof gives 0 for text that is not a number, and a q of 0
        // cannot win.
        if (p.size() > 2 && (p[0] == 'q' || p[0] == 'Q') && p[1] == '=') q = std::atof(std::string(p.substr(2)).c_str());
        // The version is matched case-sensitively; if several are given, the last one counts.
        if (p.compare(0, 8, "version=") == 0) version = p.substr(8);
        at = end + 1;
    }
    return q;
}

}  // namespace

bool PrefersOpenMetrics(const std::string& accept) {
    double open = 0;
    double text = 0;
    std::size_t at = 0;
    while (at < accept.size()) {
        std::size_t end = accept.find(',', at);
        if (end == std::string::npos) end = accept.size();
        std::string_view range(accept.data() + at, end - at);
        while (!range.empty() && range.front() == ' ') range.remove_prefix(1);
        const std::size_t semicolon = range.find(';');
        std::string_view type = range.substr(0, semicolon);
        while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
        std::string_view version;
        const double q = semicolon == std::string_view::npos ? 1 : Quality(range.substr(semicolon + 1), version);
        // An OpenMetrics range that names another version counts for neither side.
        if (type == "application/openmetrics-text" && (version.empty() || version == "1.0.0")) {
            open = std::max(open, q);
        } else if (type == "text/plain" || type == "text/*" || type == "*/*") {
            text = std::max(text, q);
        }
        at = end + 1;
    }
    return open > 0 && open >= text;
}

}  // namespace Client
