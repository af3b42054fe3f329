/*
 * Writes the text exposition format: escaping, family headers and sample lines, plus
 * MetricsWriter, which buffers samples by stat id and prints them as families through
 * kMetricTable, followed by the VM info family. Samples are kept until Print, which sorts and
 * de-duplicates them, so the order in which Add is called matters only within a family.
 */
#include "exporter/Exposition.h"

#include <algorithm>
#include <set>

#include "exporter/MetricTable.h"

namespace Exporter {

// Escapes backslash, double quote and newline, so a"b becomes a\"b; the reserve is only a lower
// bound.
std::string EscapeLabelValue(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// Help text escapes backslash and newline but leaves double quotes as they are.
std::string EscapeHelp(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

void AppendFamilyHeader(std::string& out, const std::string& name, const std::string& help, const char* type) {
    out += "# HELP " + name + ' ' + EscapeHelp(help) + "\n# TYPE " + name + ' ' + type + '\n';
}

// Labels keep the order given; with no labels the bare name is written, so {a,"1"} with value "2"
// gives x{a="1"} 2.
void AppendSample(std::string& out, const std::string& name, const Labels& labels, const std::string& value) {
    out += name;
    if (!labels.empty()) {
        out += '{';
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (i > 0) out += ',';
            out += labels[i].first + "=\"" + EscapeLabelValue(labels[i].second) + '"';
        }
        out += '}';
    }
    out += ' ' + value + '\n';
}

void MetricsWriter::Add(long statId, const std::vector<std::string>& instances, int64_t value) {
    samples_.push_back(Sample{statId, instances, value});
}

void MetricsWriter::AddVmInfo(const Sim::Host& host) {
    for (const auto& vm : host.vms) {
        vmInfo_.push_back(
            {{"vm", vm.moid}, {"world_id", std::to_string(vm.worldId)}, {"world_group_id", std::to_string(vm.worldGroupId)}});
    }
}

void MetricsWriter::Print(std::string& out) const {
    std::vector<const Sample*> order;
    order.reserve(samples_.size());
    for (const auto& s : samples_) order.push_back(&s);
    // Families in table order; samples of one family in the order they were added.
    std::stable_sort(order.begin(), order.end(), [](const Sample* a, const Sample* b) { return a->statId < b->statId; });
    // Starting at -1 makes the first sample open a family, given that stat ids, as table indexes,
    // are non-negative.
    long current = -1;
    std::set<std::vector<std::string>> seen;
    Labels labels;
    for (const Sample* s : order) {
        const MetricDef& def = kMetricTable[s->statId];
        if (s->statId != current) {
            current = s->statId;
            seen.clear();
            AppendFamilyHeader(out, def.family, def.help, def.type == MetricType::Counter ? "counter" : "gauge");
        }
        // Within a family, a repeated instance tuple keeps only its first value.
        if (!seen.insert(s->instances).second) continue;
        labels.clear();
        // Labels are cut to the shorter of the definition's label count and the instance list.
        for (unsigned i = 0; i < def.labelCount && i < s->instances.size(); ++i) {
            labels.emplace_back(def.labels[i], s->instances[i]);
        }
        AppendSample(out, def.family, labels, BaseUnitValue(s->value, def.unit));
    }
    // VM info is printed after all stat families.
    if (!vmInfo_.empty()) {
        AppendFamilyHeader(out, "tarnstats_vm_info",
                           "A VM known to the host, by managed object id, world id and world group id; value 1.", "gauge");
        for (const auto& l : vmInfo_) AppendSample(out, "tarnstats_vm_info", l, "1");
    }
}

}  // namespace Exporter
