#include "client/Exposition.h"

#include <algorithm>
#include <cstdint>

#include "client/MetricTable.h"

namespace Client {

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

namespace {

void AppendEscapedValue(std::string& out, const std::string& text) {
    bool plain = true;  // the usual case: nothing to escape, one append
    for (const char c : text) plain &= c != '\\' && c != '"' && c != '\n';
    if (plain) {
        out += text;
        return;
    }
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' && c != '"' && c != '\n') continue;
        out.append(text, from, i - from);
        out += c == '\n' ? "\\n" : (c == '"' ? "\\\"" : "\\\\");
        from = i + 1;
    }
    out.append(text, from, std::string::npos);
}

uint64_t HashInstances(const std::vector<std::string>& instances) {
    uint64_t h = 1469598103934665603ull;
    for (const auto& text : instances) {
        for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
        h = (h ^ 0xffu) * 1099511628211ull;
    }
    return h;
}

}  // namespace

void AppendStatFamilies(std::string& out, const std::vector<SampleRef>& samples) {
    // Sample indexes in stat id order, in the order given within a stat (a counting sort).
    std::vector<std::size_t> start(kMetricCount + 1, 0);
    for (const SampleRef& s : samples) ++start[static_cast<std::size_t>(s.statId) + 1];
    for (long id = 0; id < kMetricCount; ++id) start[static_cast<std::size_t>(id) + 1] += start[static_cast<std::size_t>(id)];
    std::vector<std::size_t> order(samples.size());
    {
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < samples.size(); ++i) order[next[static_cast<std::size_t>(samples[i].statId)]++] = i;
    }
    // A sample whose instances an earlier sample of its stat has is left out: an open-addressing
    // table of (hash, index) per stat finds them.
    std::vector<bool> repeated(samples.size(), false);
    std::vector<std::pair<uint64_t, std::size_t>> slots;
    for (long id = 0; id < kMetricCount; ++id) {
        const std::size_t from = start[static_cast<std::size_t>(id)], to = start[static_cast<std::size_t>(id) + 1];
        if (to - from < 2) continue;
        std::size_t size = 4;
        while (size < 2 * (to - from)) size *= 2;
        slots.assign(size, {0, SIZE_MAX});
        for (std::size_t k = from; k < to; ++k) {
            const std::size_t index = order[k];
            const uint64_t hash = HashInstances(*samples[index].instances);
            for (std::size_t at = hash & (size - 1);; at = (at + 1) & (size - 1)) {
                if (slots[at].second == SIZE_MAX) {
                    slots[at] = {hash, index};
                    break;
                }
                if (slots[at].first == hash && *samples[slots[at].second].instances == *samples[index].instances) {
                    repeated[index] = true;
                    break;
                }
            }
        }
    }
    out.reserve(out.size() + samples.size() * 96);
    long current = -1;
    for (std::size_t index : order) {
        const SampleRef& s = samples[index];
        const MetricDef& def = kMetricTable[s.statId];
        if (s.statId != current) {
            current = s.statId;
            AppendFamilyHeader(out, def.family, def.help, def.type == MetricType::Counter ? "counter" : "gauge");
        }
        if (repeated[index]) continue;
        out += def.family;
        const unsigned labels = std::min<unsigned>(def.labelCount, static_cast<unsigned>(s.instances->size()));
        for (unsigned i = 0; i < labels; ++i) {
            out += i == 0 ? '{' : ',';
            out += def.labels[i];
            out += "=\"";
            AppendEscapedValue(out, (*s.instances)[i]);
            out += '"';
        }
        if (labels > 0) out += '}';
        out += ' ';
        AppendBaseUnitValue(out, s.value, def.unit);
        out += '\n';
    }
}

void MetricsWriter::Add(long statId, const std::vector<std::string>& instances, int64_t value) {
    samples_.push_back(Sample{statId, instances, value});
}

void MetricsWriter::AddVmInfo(const HostObjects& host) {
    for (const auto& vm : host.vms) {
        const std::string group = std::to_string(vm.worldGroupId);
        if (vm.worldIds.empty()) vmInfo_.push_back({{"vm", vm.moid}, {"world_id", ""}, {"world_group_id", group}});
        for (uint64_t world : vm.worldIds) {
            vmInfo_.push_back({{"vm", vm.moid}, {"world_id", std::to_string(world)}, {"world_group_id", group}});
        }
    }
}

void MetricsWriter::Print(std::string& out) const {
    std::vector<SampleRef> refs;
    refs.reserve(samples_.size());
    for (const auto& s : samples_) refs.push_back(SampleRef{s.statId, &s.instances, s.value});
    AppendStatFamilies(out, refs);
    if (!vmInfo_.empty()) {
        AppendFamilyHeader(out, "tarnstats_vm_info",
                           "A VM known to the host, by managed object id, world id and world group id; value 1.", "gauge");
        for (const auto& l : vmInfo_) AppendSample(out, "tarnstats_vm_info", l, "1");
    }
}

}  // namespace Client
