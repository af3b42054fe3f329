/*
 * Converts stat samples into the Prometheus text exposition format. Words splits a stat or
 * attribute name into lower-case words, from which SnakeCase, LabelName and MetricName are built.
 * RuleOf gives each unit's base-unit suffix and scaling, and BaseUnitValue applies the scaling in
 * integer arithmetic. PrometheusWriter::Add groups samples into families by metric name, in order
 * of first sample, and drops repeated label sets. Print writes each family's HELP line, TYPE line
 * and samples together.
 */
#include "tools/Prometheus.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "tarnstats/StatCatalogue.h"

namespace Tool {
namespace {

bool Lower(char c) { return std::islower(static_cast<unsigned char>(c)) != 0; }
bool Upper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }
bool Digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::string current;
    auto flush = [&] {
        if (!current.empty()) words.push_back(current);
        current.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Any character that is not a letter or digit ends the current word and is dropped.
        if (!Lower(c) && !Upper(c) && !Digit(c)) {
            flush();
            continue;
        }
        if (Upper(c) && !current.empty()) {
            const char prev = text[i - 1];
            const bool nextLower = i + 1 < text.size() && Lower(text[i + 1]);
            // In "IOs" the 'O' is followed by a lone 's', which counts as a plural. No split
            // happens there, so "IOs" stays "ios" instead of becoming "i", "os".
            const bool pluralS = nextLower && text[i + 1] == 's' && (i + 2 >= text.size() || !Lower(text[i + 2]));
            const bool loneLeadingLetter = current.size() == 1 && Lower(current[0]);
            // A lower-to-upper change starts a word ("storageAdapter" -> storage, adapter), except
            // when the current word is one lower-case letter, as in "vNic" -> vnic. Within a
            // capital run, a capital starts a word only when lower case that is not a plural "s"
            // follows: "HTTPServer" -> http, server.
            if ((Lower(prev) || Digit(prev)) && !loneLeadingLetter) flush();
            else if (Upper(prev) && nextLower && !pluralS) flush();
        }
        // Letters are lowered as they are added, so words compare and join in lower case.
        current += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    flush();
    return words;
}

std::string Join(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : "_") + w;
    return out;
}

struct UnitRule {
    const char* suffix;   // base unit words, without the leading '_'
    uint64_t multiplier;  // applied first
    unsigned decimals;    // then divided by 10^decimals
};

// decimals is the number of decimal places to shift after multiplying; percent uses 2, so 5
// percent is written 0.05.
UnitRule RuleOf(int32_t unit) {
    switch (unit) {
        case StatsRegistry::SR_UNIT_PERCENT: return {"ratio", 1, 2};
        case StatsRegistry::SR_UNIT_KILOBYTE: return {"bytes", 1024, 0};
        case StatsRegistry::SR_UNIT_MEGABYTE: return {"bytes", 1048576, 0};
        case StatsRegistry::SR_UNIT_MEGAHERTZ: return {"hertz", 1000000, 0};
        case StatsRegistry::SR_UNIT_MICROSECOND: return {"seconds", 1, 6};
        case StatsRegistry::SR_UNIT_MILLISECOND: return {"seconds", 1, 3};
        case StatsRegistry::SR_UNIT_SECOND: return {"seconds", 1, 0};
        case StatsRegistry::SR_UNIT_KILOBYTEPERSECOND: return {"bytes_per_second", 1024, 0};
        case StatsRegistry::SR_UNIT_MEGABYTEPERSECOND: return {"bytes_per_second", 1048576, 0};
        case StatsRegistry::SR_UNIT_WATT: return {"watts", 1, 0};
        case StatsRegistry::SR_UNIT_JOULE: return {"joules", 1, 0};
        // Plain numbers and unknown codes get no suffix and keep their value.
        default: return {"", 1, 0};  // number
    }
}

// |value| as unsigned, exact for the most negative value too.
uint64_t Magnitude(int64_t value) {
    // Negating in uint64_t wraps modulo 2^64, so INT64_MIN yields exactly 2^63, where negating the
    // int64_t would overflow.
    return value < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

std::string Escape(const std::string& text, bool quotes) {
    std::string out;
    for (char c : text) {
        // Backslash and newline are escaped in both HELP text and label values; the double quote
        // only in label values, where it would end the value.
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '"' && quotes) out += "\\\"";
        else out += c;
    }
    return out;
}

}  // namespace

std::string SnakeCase(const std::string& text) { return Join(Words(text)); }

std::string LabelName(const std::string& attributeName) {
    std::string name = SnakeCase(attributeName);
    // A name that is empty or starts with a digit gets a leading '_', because label names must not
    // start with a digit: "2ndPort" -> "_2nd_port".
    if (name.empty() || Digit(name[0])) name = "_" + name;
    return name;
}

std::string MetricName(const std::string& statName, int32_t unit) {
    std::vector<std::string> words = Words(statName);
    for (auto& w : words) {
        // Applied per word, so "readsPerSec" becomes reads_per_second.
        if (w == "sec") w = "second";
    }
    const UnitRule rule = RuleOf(unit);
    // A percent stat named "cpuUsedPct" becomes tarnstats_cpu_used_ratio instead of
    // tarnstats_cpu_used_pct_ratio.
    if (unit == StatsRegistry::SR_UNIT_PERCENT && !words.empty() && words.back() == "pct") words.pop_back();
    std::string name = "tarnstats_" + Join(words);
    const std::string suffix = std::string("_") + rule.suffix;
    // The suffix is added only when the name does not already end with it, so "readBytes" in
    // kilobytes stays tarnstats_read_bytes. The size test comes first because compare throws when
    // its start position lies past the end.
    if (*rule.suffix != '\0' &&
        (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)) {
        name += suffix;
    }
    return name;
}

std::string BaseUnitValue(int64_t value, int32_t unit) {
    const UnitRule rule = RuleOf(unit);
    const bool negative = value < 0;
    uint64_t magnitude = Magnitude(value);
    if (rule.multiplier != 1) {
        uint64_t product = 0;
        if (__builtin_mul_overflow(magnitude, rule.multiplier, &product)) {
            char text[64];
            // A product beyond 64 bits is written from the signed value in %.17g, so it keeps its
            // sign; INT64_MAX kilobytes comes out near 9.44e+21.
            std::snprintf(text, sizeof text, "%.17g", static_cast<double>(value) * static_cast<double>(rule.multiplier));
            return text;
        }
        magnitude = product;
    }
    std::string digits = std::to_string(magnitude);
    if (rule.decimals > 0) {
        // Pads with leading zeros so that one integer digit remains. 5 percent: "5" -> "005" ->
        // "0" and "05" -> "0.05". 1234 milliseconds gives "1.234".
        if (digits.size() <= rule.decimals) digits.insert(0, rule.decimals + 1 - digits.size(), '0');
        std::string fraction = digits.substr(digits.size() - rule.decimals);
        digits.erase(digits.size() - rule.decimals);
        // Trailing fraction zeros are dropped, and an all-zero fraction vanishes with its point:
        // 50 percent -> "0.5", 100 percent -> "1".
        fraction.erase(fraction.find_last_not_of('0') + 1);
        if (!fraction.empty()) digits += "." + fraction;
    }
    // A zero is never written with a minus sign.
    return (negative && digits != "0" ? "-" : "") + digits;
}

void PrometheusWriter::Add(long statId, const std::vector<std::string>& instances, int64_t value) {
    const auto& def = statNames_.Def(statId);
    const std::string name = MetricName(def.name, def.unit);
    // Families are searched linearly by metric name. Stats of different object types that share a
    // name land in one family, and families keep their first-sample order.
    auto family = std::find_if(families_.begin(), families_.end(), [&](const Family& f) { return f.name == name; });
    if (family == families_.end()) {
        families_.push_back(Family{name, {}, {}, {}});
        // family held end(); after the push it must point at the new last element.
        family = families_.end() - 1;
    }
    if (std::find(family->stats.begin(), family->stats.end(), statId) == family->stats.end()) {
        family->stats.push_back(statId);
    }
    std::string labels = "object_type=\"" + Escape(statNames_.ObjectTypeName(statId), true) + "\"";
    // used lists the label names already taken. A clashing name gains trailing '_' until it is
    // unique, so an attribute "objectType" becomes object_type_.
    std::vector<std::string> used{"object_type"};
    // Only levels that have both an attribute and an instance text get a label.
    for (std::size_t i = 0; i < def.attributes.size() && i < instances.size(); ++i) {
        std::string label = LabelName(def.attributes[i].name);
        while (std::find(used.begin(), used.end(), label) != used.end()) label += "_";
        used.push_back(label);
        labels += "," + label + "=\"" + Escape(instances[i], true) + "\"";
    }
    // The first sample with a given label text wins; a later one with the same labels is dropped,
    // even if its value differs.
    if (!family->seen.emplace(labels, true).second) return;
    family->samples.push_back("{" + labels + "} " + BaseUnitValue(value, def.unit));
}

std::string PrometheusWriter::Help(const Family& family) const {
    bool same = true;
    // Help only sees families built by Add, which pushes a stat before any sample, so stats[0]
    // exists.
    for (long id : family.stats) same = same && statNames_.Def(id).description == statNames_.Def(family.stats[0]).description;
    if (same) return statNames_.Def(family.stats[0]).description;
    std::string help;
    for (long id : family.stats) {
        // Differing descriptions become "typeA: desc; typeB: desc", in first-sample order.
        help += (help.empty() ? "" : "; ") + statNames_.ObjectTypeName(id) + ": " + statNames_.Def(id).description;
    }
    return help;
}

void PrometheusWriter::Print(std::ostream& out) const {
    for (const auto& f : families_) {
        // HELP text escapes backslash and newline but not quotes.
        out << "# HELP " << f.name << ' ' << Escape(Help(f), false) << '\n';
        out << "# TYPE " << f.name << " gauge\n";
        for (const auto& s : f.samples) out << f.name << s << '\n';
    }
}

}  // namespace Tool
