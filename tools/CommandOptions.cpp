// Options that several commands share.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "tools/Command.h"
#include "tools/ToolError.h"

namespace Tool {

// Accepts only digits with at most one dot, at most 12 characters and not "." alone; anything else
// becomes -1 so that the range check rejects it. With max 60, "1.5" gives 1.5, ".5" gives 0.5,
// "5." gives 5, and "1e3" or "-1" throw.
double Seconds(const std::string& text, const char* name, double max) {
    const bool decimal = !text.empty() && text.size() <= 12 && text.find_first_not_of("0123456789.") == std::string::npos &&
                         std::count(text.begin(), text.end(), '.') <= 1 && text != ".";
    const double seconds = decimal ? std::strtod(text.c_str(), nullptr) : -1;
    if (seconds < 0 || seconds > max) {
        char limit[32];
        // %g keeps the limit short in the message, e.g. 3600 prints as "3600" and 0.5 as "0.5".
        std::snprintf(limit, sizeof limit, "%g", max);
        throw UsageError(std::string(name) + " \"" + text + "\": expected seconds from 0 to " + limit + ", fractions allowed");
    }
    return seconds;
}

// The positional request comes first, then each -r request in the order given; an empty positional
// request is left out, so with only -r the list starts at the first -r.
std::vector<std::vector<std::string>> RequestOptions::Requests() const {
    std::vector<std::vector<std::string>> out;
    if (!request.empty()) out.push_back(request);
    out.insert(out.end(), moreRequests.begin(), moreRequests.end());
    return out;
}

void AddRequestOptions(CLI::App& command, RequestOptions& o, FormatOptions& f) {
    command.add_option("request", o.request, "STAT (id, name@objectType or unique name), then one INSTANCE per attribute or '*'")
        ->type_name("STAT [INSTANCE...]");
    // expected(1, max) with allow_extra_args lets one -r take a stat followed by its instance
    // words rather than a single word.
    command.add_option("-r,--request", o.moreRequests, "Another request")
        ->type_name("STAT [INSTANCE...]")
        ->expected(1, CLI::detail::expected_max_vector_size)
        ->allow_extra_args();
    command.add_flag("--all", o.all, "Every stat, every instance");
    command.add_flag("-H,--human", f.human, "Write table values in scaled units (31.3 GiB, 2.4 GHz, 850 µs)");
}

// The text must be 1 to 9 decimal digits, so stoul never sees a sign or a space and never
// overflows; e.g. with min 1 and max 100, "0" and "101" throw and "10" returns 10.
unsigned long Count(const std::string& text, const char* name, unsigned long min, unsigned long max) {
    bool digits = !text.empty() && text.size() <= 9;
    for (unsigned char c : text) digits = digits && std::isdigit(c);
    if (!digits || std::stoul(text) < min || std::stoul(text) > max) {
        throw UsageError(std::string(name) + " \"" + text + "\": expected a whole number from " + std::to_string(min) +
                         " to " + std::to_string(max));
    }
    return std::stoul(text);
}

}  // namespace Tool

namespace Tool {

void AddFormatOptions(CLI::App& command, FormatOptions& o, bool prometheus) {
    const std::string formats = prometheus ? "table, csv, json or prometheus" : "table, csv or json";
    command.add_option("--format", o.format, "Write " + formats + " (default table)")->type_name("FORMAT");
    auto* json = command.add_flag("--json", o.json, "Write JSON (as --format json)");
    // --prometheus exists only when `prometheus` is set, and excludes makes the parser reject it
    // together with --json.
    if (prometheus) {
        json->excludes(command.add_flag("--prometheus", o.prometheus,
                                        "Write the Prometheus text exposition format (as --format prometheus)"));
    }
    command.add_flag("--no-header", o.noHeader, "Leave out the header line of a table or CSV");
}

// --json or --prometheus sets the starting format; a --format must name a known format (prometheus
// only when prometheusAllowed) and agree with any such flag: "--json --format json" passes,
// "--json --format csv" throws.
Format FormatOptions::Of(bool prometheusAllowed) const {
    const std::pair<const char*, Format> names[] = {
        {"table", Format::Table}, {"csv", Format::Csv}, {"json", Format::Json}, {"prometheus", Format::Prometheus}};
    Format chosen = json ? Format::Json : prometheus ? Format::Prometheus : Format::Table;
    if (!format.empty()) {
        bool known = false;
        for (const auto& [name, f] : names) {
            if (format != name || (f == Format::Prometheus && !prometheusAllowed)) continue;
            known = true;
            if ((json || prometheus) && f != chosen) {
                throw UsageError(std::string(json ? "--json" : "--prometheus") + " excludes --format " + format);
            }
            chosen = f;
        }
        if (!known) {
            throw UsageError("--format \"" + format + "\": expected " +
                             (prometheusAllowed ? "table, csv, json or prometheus" : "table, csv or json"));
        }
    }
    // The name is only used in the messages below, which arise only for non-table formats, so
    // Table needs no entry.
    const char* name = chosen == Format::Csv ? "csv" : chosen == Format::Json ? "json" : "prometheus";
    if (human && chosen != Format::Table) {
        throw UsageError(std::string("-H applies to tables only: ") + name + " carries the values in the kernel's units");
    }
    if (noHeader && (chosen == Format::Json || chosen == Format::Prometheus)) {
        throw UsageError(std::string("--no-header applies to tables and CSV only: ") + name + " has no header line");
    }
    return chosen;
}

}  // namespace Tool
