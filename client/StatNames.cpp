/*
 * Resolves what a user types for a stat into a stat id, and builds the error texts for when it
 * cannot. Resolve tries a decimal id first. Otherwise it splits a "name@type" at its last '@',
 * checks the type against the catalogue's SRStatObjectType entries and matches names exactly; a
 * bare name must belong to exactly one stat. A name that matches nothing goes through Unknown,
 * which asks Suggestion for the closest stat name by a case-blind edit distance. Def, ObjectType
 * and the name methods all index by stat id, which the constructor ties to the list by checking
 * that entry i carries id i.
 */
#include "client/StatNames.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "tarnstats/StatCatalogue.h"
#include "client/CodeTexts.h"
#include "client/UsageError.h"

namespace Client {
namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (unsigned char c : text) {
        if (!std::isdigit(c)) return false;
    }
    return true;
}

// Levenshtein distance kept in one row of the table, with letters compared without regard to case;
// `diagonal` holds the previous row's value at j - 1. For "cpu" and "CPUs" it is 1, one insertion.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) == std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string StatNames::Suggestion(const std::string& name) const {
    // A name of 8 characters starts at 4, so only names 3 edits away or fewer are offered. The
    // strict < in the loop keeps the lowest id among names that are equally close.
    std::size_t best = name.size() / 4 + 2;  // further than this is no typo
    std::string suggestion;
    for (long id = 0; id < static_cast<long>(defs_.size()); ++id) {
        const std::size_t d = EditDistance(name, Def(id).name);
        if (d < best) {
            best = d;
            suggestion = Def(id).name;
        }
    }
    return suggestion;
}

std::string StatNames::Unknown(const std::string& name) const {
    const std::string suggestion = Suggestion(name);
    return "unknown stat \"" + name + "\"" + (suggestion.empty() ? "" : ": did you mean " + suggestion + "?") +
           " (tarnstats list shows every stat)";
}

StatNames::StatNames(Plinth::RefVector<StatsRegistry::StatDef> defs) : defs_(std::move(defs)) {
    // Def indexes defs_ by stat id and ObjectType indexes statMetadataTab by the same id, so the
    // two lists must line up entry for entry.
    if (defs_.size() != statIdMax) throw std::logic_error("the library lists " + std::to_string(defs_.size()) + " stats, not " + std::to_string(statIdMax));
    for (std::size_t i = 0; i < defs_.size(); ++i) {
        if (!defs_[i] || defs_[i]->id != static_cast<long>(i)) {
            throw std::logic_error("the library's stat list is out of order at entry " + std::to_string(i));
        }
    }
}

int32_t StatNames::ObjectType(long id) const { return statMetadataTab[id].objectType; }

std::string StatNames::ObjectTypeName(long id) const { return Client::ObjectTypeText(ObjectType(id)); }

std::string StatNames::QualifiedName(long id) const { return Def(id).name + "@" + ObjectTypeName(id); }

std::vector<std::string> StatNames::AttributeNames(long id) const {
    std::vector<std::string> names;
    for (const auto& a : Def(id).attributes) names.push_back(a.name);
    return names;
}

long StatNames::Resolve(const std::string& text) const {
    const long count = static_cast<long>(defs_.size());
    if (AllDigits(text)) {
        // At most nine digits keeps std::stol well inside a long. With 300 stats, "299" resolves
        // and "300" is refused.
        if (text.size() > 9 || std::stol(text) >= count) {
            throw UsageError("unknown stat id " + text + ": stat ids run from 0 to " + std::to_string(count - 1));
        }
        return std::stol(text);
    }
    // The last '@' splits the text, so "a@b@vNic" asks for the name "a@b" with object type "vNic".
    const auto at = text.rfind('@');
    const std::string name = at == std::string::npos ? text : text.substr(0, at);
    std::vector<long> named;
    for (long id = 0; id < count; ++id) {
        if (Def(id).name == name) named.push_back(id);
    }
    auto candidates = [&] {
        std::string list;
        for (long id : named) list += (list.empty() ? "" : ", ") + QualifiedName(id) + " (" + std::to_string(id) + ")";
        return list;
    };
    if (at != std::string::npos) {
        const std::string type = text.substr(at + 1);
        bool knownType = false;
        std::string types;
        // The type is checked before the name, so a bad type is reported even when the name is
        // unknown too.
        for (const auto& e : Client::EnumEntries("SRStatObjectType")) {
            knownType = knownType || SameIgnoringCase(e.text, type);
            types += (types.empty() ? "" : ", ") + e.text;
        }
        if (!knownType) {
            throw UsageError("unknown object type \"" + type + "\" in \"" + text + "\": expected one of " + types);
        }
        for (long id : named) {
            if (SameIgnoringCase(ObjectTypeName(id), type)) return id;
        }
        // Reached when the name exists but only under other object types; the message lists those.
        if (named.empty()) throw UsageError(Unknown(name));
        throw UsageError("no stat \"" + text + "\": the name \"" + name + "\" belongs to " + candidates());
    }
    if (named.empty()) throw UsageError(Unknown(name));
    // Without a type, a name carried by stats of several object types is refused rather than
    // picked.
    if (named.size() > 1) throw UsageError("ambiguous stat name \"" + name + "\": use one of " + candidates());
    return named.front();
}

}  // namespace Client
