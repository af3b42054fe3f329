/*
 * Implements the list command. It picks the catalogue's stat ids that match an optional pattern
 * and prints their definitions as JSON, CSV or an aligned text table. StatMatches decides each id,
 * and RunList walks the ids from 0 upward and formats the matches. BindList registers the options,
 * whose parsed values the returned runner passes to RunList. When nothing matches, RunList writes
 * an explanation to err and returns kExitNoValue instead of printing an empty list.
 */
#include <memory>
#include <fnmatch.h>

#include <nlohmann/json.hpp>

#include "client/CodeTexts.h"
#include "tools/Command.h"
#include "tools/TextTable.h"
#include "tools/ToolError.h"

namespace Tool {

bool StatMatches(const StatNames& statNames, long id, const std::string& pattern) {
    // An empty pattern, the value when no argument is given, lists every stat.
    if (pattern.empty()) return true;
    // A run of fewer than 10 digits is a stat id and matches that id only, so "12" does not also
    // glob names; such a run always fits in a long for stol. Longer digit runs fall through to
    // fnmatch.
    if (pattern.find_first_not_of("0123456789") == std::string::npos && pattern.size() < 10) return std::stol(pattern) == id;
    // FNM_CASEFOLD makes the match ignore case. The bare name, name@objectType and the object type
    // are tried in turn, so "*@vNic" matches through the qualified name.
    for (const std::string& text : {statNames.Def(id).name, statNames.QualifiedName(id), statNames.ObjectTypeName(id)}) {
        if (fnmatch(pattern.c_str(), text.c_str(), FNM_CASEFOLD) == 0) return true;
    }
    return false;
}

int RunList(const StatNames& statNames, Format format, std::ostream& out, std::ostream& err, const std::string& pattern,
            bool header) {
    std::vector<long> ids;
    // Ids are tried in ascending order, which is also the output order.
    for (long id = 0; id < static_cast<long>(statNames.Size()); ++id) {
        if (StatMatches(statNames, id, pattern)) ids.push_back(id);
    }
    if (ids.empty()) {
        err << "tarnstats: no stat matches \"" << pattern
            << "\": a pattern matches a stat id, a name, name@objectType or object type, with * and ? as wildcards\n";
        return kExitNoValue;
    }
    if (format == Format::Json) {
        // ordered_json keeps keys in insertion order, so each object prints its fields in the
        // order written here.
        nlohmann::ordered_json stats = nlohmann::ordered_json::array();
        for (long id : ids) {
            const auto& def = statNames.Def(id);
            nlohmann::ordered_json attributes = nlohmann::ordered_json::array();
            for (const auto& a : def.attributes) {
                attributes.push_back({{"name", a.name},
                                      {"attrType", a.attrType},
                                      {"dataType", Client::ParamTypeText(a.dataType)},
                                      {"idMapType", Client::IdMapTypeText(a.idMapType)},
                                      {"allowWildCard", a.allowWildCard}});
            }
            stats.push_back({{"id", id},
                             {"name", def.name},
                             {"objectType", statNames.ObjectTypeName(id)},
                             {"request", statNames.QualifiedName(id)},
                             {"unit", Client::UnitText(def.unit)},
                             {"valueType", Client::ValueTypeText(def.valueType)},
                             {"rollupType", Client::RollupText(def.rollupType)},
                             {"label", def.label},
                             {"description", def.description},
                             {"attributes", attributes}});
        }
        // The top-level object has the single key "stats"; dump(2) indents by two spaces.
        out << nlohmann::ordered_json{{"stats", stats}}.dump(2) << '\n';
        return kExitOk;
    }
    TextTable table({"id", "name", "object", "unit", "value type", "rollup", "label", "attributes"});
    // Column 0 holds the numeric id and is aligned right.
    table.AlignRight(0);
    for (long id : ids) {
        const auto& def = statNames.Def(id);
        std::string attributes;
        // Attribute names are joined by ", "; a stat with none shows "-".
        for (const auto& a : def.attributes) attributes += (attributes.empty() ? "" : ", ") + a.name;
        table.Add({std::to_string(id), def.name, statNames.ObjectTypeName(id), Client::UnitText(def.unit), Client::ValueTypeText(def.valueType),
                   Client::RollupText(def.rollupType), def.label, attributes.empty() ? "-" : attributes});
    }
    if (format == Format::Csv) {
        table.PrintCsv(out, header);
    } else {
        table.Print(out, header);
    }
    return kExitOk;
}

namespace {

struct ListOptions {
    FormatOptions format;
    std::string pattern;
};

Runner BindList(CLI::App& list) {
    // The options live in a shared_ptr that the runner captures. The fields CLI11 fills during
    // parsing therefore outlive BindList and are still valid when the runner executes.
    auto o = std::make_shared<ListOptions>();
    AddFormatOptions(list, o->format);
    list.add_option("pattern", o->pattern, "Only stats whose name, name@objectType or object type match, e.g. 'net.*' or '*@vNic'")
        ->type_name("PATTERN");
    // noHeader is inverted because RunList takes whether to print the header.
    return [o](Context& c) { return RunList(*c.statNames, o->format.Of(), c.out, c.err, o->pattern, !o->format.noHeader); };
}



}  // namespace

const Command kListCommand{"list", "List the stats of the catalogue", false, true, BindList};

}  // namespace Tool
