#include "client/Exposition.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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
    out += "# HELP ";
    out += name;
    out += ' ';
    out += EscapeHelp(help);
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void AppendSample(std::string& out, const std::string& name, const Labels& labels, const std::string& value) {
    out += name;
    if (!labels.empty()) {
        out += '{';
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (i > 0) out += ',';
            out += labels[i].first;
            out += "=\"";
            for (char c : labels[i].second) {
                if (c == '\\' || c == '"' || c == '\n') {
                    out += '\\';
                    out += c == '\n' ? 'n' : c;
                } else {
                    out += c;
                }
            }
            out += '"';
        }
        out += '}';
    }
    out += ' ';
    out += value;
    out += '\n';
}

namespace {

// `text` escaped for a label value at `at` (room for twice its length); returns the end.
char* WriteEscapedValue(char* at, const std::string& text) {
    for (const char c : text) {
        if (c == '\\' || c == '"' || c == '\n') {
            *at++ = '\\';
            *at++ = c == '\n' ? 'n' : c;
        } else {
            *at++ = c;
        }
    }
    return at;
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
    // The room the samples of each family can take (every label value escaped twice over, the
    // longest number) and its header: the text is reserved once.
    std::vector<std::size_t> room(static_cast<std::size_t>(kMetricCount), 0);
    std::size_t total = out.size();
    for (std::size_t k = 0; k < order.size();) {
        const long id = samples[order[k]].statId;
        const std::size_t end = start[static_cast<std::size_t>(id) + 1];
        const MetricDef& def = kMetricTable[id];
        const std::size_t familyLength = std::strlen(def.family);
        std::size_t labelLength[3] = {0, 0, 0};
        for (unsigned i = 0; i < def.labelCount && i < 3; ++i) labelLength[i] = std::strlen(def.labels[i]);
        std::size_t bytes = 0;
        for (; k < end; ++k) {
            const SampleRef& s = samples[order[k]];
            bytes += familyLength + 3 + kBaseUnitValueBytes;
            for (std::size_t i = 0; i < std::min<std::size_t>(def.labelCount, s.instances->size()); ++i) {
                bytes += labelLength[i] + 4 + 2 * (*s.instances)[i].size();
            }
        }
        room[static_cast<std::size_t>(id)] = bytes;
        total += bytes + 2 * familyLength + 2 * std::strlen(def.help) + 32;
    }
    out.reserve(total);
    // Family by family: the header, then the samples written through a pointer into their room.
    for (std::size_t k = 0; k < order.size();) {
        const long id = samples[order[k]].statId;
        const std::size_t end = start[static_cast<std::size_t>(id) + 1];
        const MetricDef& def = kMetricTable[id];
        AppendFamilyHeader(out, def.family, def.help, def.type == MetricType::Counter ? "counter" : "gauge");
        const std::size_t familyLength = std::strlen(def.family);
        std::size_t labelLength[3] = {0, 0, 0};
        for (unsigned i = 0; i < def.labelCount && i < 3; ++i) labelLength[i] = std::strlen(def.labels[i]);
        const std::size_t from = out.size();
        out.resize(from + room[static_cast<std::size_t>(id)]);
        char* at = &out[from];
        for (; k < end; ++k) {
            const std::size_t index = order[k];
            if (repeated[index]) continue;
            const SampleRef& s = samples[index];
            at = std::copy(def.family, def.family + familyLength, at);
            const unsigned labels = std::min<unsigned>(def.labelCount, static_cast<unsigned>(s.instances->size()));
            for (unsigned i = 0; i < labels; ++i) {
                *at++ = i == 0 ? '{' : ',';
                at = std::copy(def.labels[i], def.labels[i] + labelLength[i], at);
                *at++ = '=';
                *at++ = '"';
                at = WriteEscapedValue(at, (*s.instances)[i]);
                *at++ = '"';
            }
            if (labels > 0) *at++ = '}';
            *at++ = ' ';
            at = WriteBaseUnitValue(at, s.value, def.unit);
            *at++ = '\n';
        }
        out.resize(static_cast<std::size_t>(at - out.data()));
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
        out.reserve(out.size() + vmInfo_.size() * 80);
        for (const auto& l : vmInfo_) AppendSample(out, "tarnstats_vm_info", l, "1");
    }
}

}  // namespace Client
