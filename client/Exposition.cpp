#include "client/Exposition.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>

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

// Whether a byte is written escaped in a label value.
struct EscapeTable {
    bool escaped[256] = {};
    constexpr EscapeTable() {
        escaped[static_cast<unsigned char>('\\')] = true;
        escaped[static_cast<unsigned char>('"')] = true;
        escaped[static_cast<unsigned char>('\n')] = true;
    }
};
constexpr EscapeTable kEscape;

// `text` escaped for a label value at `at`; returns the end.
char* WriteEscapedValue(char* at, const std::string& text) {
    for (const char c : text) {
        if (kEscape.escaped[static_cast<unsigned char>(c)]) {
            *at++ = '\\';
            *at++ = c == '\n' ? 'n' : c;
        } else {
            *at++ = c;
        }
    }
    return at;
}

uint64_t Load8(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

uint32_t Load4(const char* p) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

// `text` copied to `at`; returns the end. Texts up to 16 bytes (most names and numbers here) are
// copied in two overlapping moves instead of a call.
char* Write(char* at, const std::string& text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    if (n > 16) {
        std::memcpy(at, p, n);
    } else if (n >= 8) {
        const uint64_t head = Load8(p), tail = Load8(p + n - 8);
        std::memcpy(at, &head, 8);
        std::memcpy(at + n - 8, &tail, 8);
    } else if (n >= 4) {
        const uint32_t head = Load4(p), tail = Load4(p + n - 4);
        std::memcpy(at, &head, 4);
        std::memcpy(at + n - 4, &tail, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i) at[i] = p[i];
    }
    return at + n;
}

// A hash of a sample's instances: each text's length and its bytes, read up to 16 at a time in
// overlapping words. Adds the texts' length to `bytes`.
uint64_t HashInstances(const std::vector<std::string>& instances, std::size_t& bytes) {
    constexpr uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;
    uint64_t h = instances.size();
    auto mix = [&](uint64_t word) {
        h = (h ^ word) * kMultiplier;
        h ^= h >> 32;
    };
    for (const auto& text : instances) {
        const char* p = text.data();
        std::size_t n = text.size();
        bytes += n;
        mix(n);
        for (; n > 16; p += 8, n -= 8) mix(Load8(p));
        if (n >= 8) {
            mix(Load8(p));
            mix(Load8(p + n - 8));
        } else if (n >= 4) {
            mix((uint64_t{Load4(p)} << 32) | Load4(p + n - 4));
        } else {
            uint64_t tail = 0;
            for (std::size_t i = 0; i < n; ++i) tail = (tail << 8) | static_cast<unsigned char>(p[i]);
            mix(tail);
        }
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
    // table of (hash, index) per stat finds them. On the way, the room each family's samples can
    // take (every label value escaped twice over, the longest number) and, for the text reserved
    // once, what they take when nothing is escaped.
    std::vector<char> repeated(samples.size(), 0);
    std::vector<std::pair<uint64_t, std::size_t>> slots;
    std::vector<std::size_t> room(static_cast<std::size_t>(kMetricCount), 0);
    std::size_t total = out.size();
    for (long id = 0; id < kMetricCount; ++id) {
        const std::size_t from = start[static_cast<std::size_t>(id)], to = start[static_cast<std::size_t>(id) + 1];
        if (from == to) continue;
        std::size_t values = 0;  // the bytes of the samples' instance texts
        if (to - from == 1) {
            for (const auto& text : *samples[order[from]].instances) values += text.size();
        } else {
            std::size_t size = 4;
            while (size < 3 * (to - from) / 2) size *= 2;  // at most two thirds full
            slots.assign(size, {0, SIZE_MAX});
            for (std::size_t k = from; k < to; ++k) {
                const std::size_t index = order[k];
                const uint64_t hash = HashInstances(*samples[index].instances, values);
                for (std::size_t at = hash & (size - 1);; at = (at + 1) & (size - 1)) {
                    if (slots[at].second == SIZE_MAX) {
                        slots[at] = {hash, index};
                        break;
                    }
                    if (slots[at].first == hash && *samples[slots[at].second].instances == *samples[index].instances) {
                        repeated[index] = 1;
                        break;
                    }
                }
            }
        }
        const MetricDef& def = kMetricTable[id];
        const std::size_t familyLength = std::strlen(def.family);
        std::size_t perSample = familyLength + 3 + kBaseUnitValueBytes;  // and each label's ",name="" and quote
        for (unsigned i = 0; i < def.labelCount && i < 3; ++i) perSample += std::strlen(def.labels[i]) + 4;
        room[static_cast<std::size_t>(id)] = (to - from) * perSample + 2 * values;
        total += (to - from) * perSample + values + 2 * familyLength + 2 * std::strlen(def.help) + 32;
    }
    out.reserve(total);
    // Family by family: the header, then the samples written through a pointer into a buffer of
    // this thread that keeps its room from call to call (never filled before it is written), each
    // sample from the family's frame: "family{l0=\"", "\",l1=\"", "\",l2=\"".
    thread_local std::unique_ptr<char[]> buffer;
    thread_local std::size_t bufferSize = 0;
    for (std::size_t k = 0; k < order.size();) {
        const long id = samples[order[k]].statId;
        const std::size_t end = start[static_cast<std::size_t>(id) + 1];
        const MetricDef& def = kMetricTable[id];
        AppendFamilyHeader(out, def.family, def.help, def.type == MetricType::Counter ? "counter" : "gauge");
        const unsigned labelCount = std::min(def.labelCount, 3u);
        std::string frame[3];
        for (unsigned i = 0; i < labelCount; ++i) {
            frame[i] = i == 0 ? std::string(def.family) + "{" : "\",";
            frame[i] += def.labels[i];
            frame[i] += "=\"";
        }
        const std::size_t familyLength = std::strlen(def.family);
        if (bufferSize < room[static_cast<std::size_t>(id)]) {
            buffer.reset();
            buffer.reset(new char[room[static_cast<std::size_t>(id)]]);
            bufferSize = room[static_cast<std::size_t>(id)];
        }
        char* const first = buffer.get();
        char* at = first;
        for (; k < end; ++k) {
            const std::size_t index = order[k];
            if (repeated[index]) continue;
            const SampleRef& s = samples[index];
            const unsigned labels = std::min<unsigned>(labelCount, static_cast<unsigned>(s.instances->size()));
            if (labels == 0) at = std::copy(def.family, def.family + familyLength, at);
            for (unsigned i = 0; i < labels; ++i) {
                at = Write(at, frame[i]);
                at = WriteEscapedValue(at, (*s.instances)[i]);
            }
            if (labels > 0) {
                *at++ = '"';
                *at++ = '}';
            }
            *at++ = ' ';
            at = WriteBaseUnitValue(at, s.value, def.unit);
            *at++ = '\n';
        }
        out.append(first, static_cast<std::size_t>(at - first));
    }
}

void MetricsWriter::Add(long statId, const std::vector<std::string>& instances, int64_t value) {
    samples_.push_back(Sample{statId, instances, value});
}

void AppendVmInfo(std::string& out, const HostObjects& host) {
    if (host.vms.empty()) return;
    AppendFamilyHeader(out, "tarnstats_vm_info",
                       "A VM known to the host, by managed object id, world id and world group id; value 1.", "gauge");
    std::size_t room = 0;
    for (const auto& vm : host.vms) room += std::max<std::size_t>(vm.worldIds.size(), 1) * (2 * vm.moid.size() + 110);
    out.reserve(out.size() + room);
    char number[24];
    auto appendNumber = [&](uint64_t n) { out.append(number, static_cast<std::size_t>(std::to_chars(number, number + sizeof number, n).ptr - number)); };
    for (const auto& vm : host.vms) {
        const std::string moid = EscapeLabelValue(vm.moid);
        const std::size_t worlds = std::max<std::size_t>(vm.worldIds.size(), 1);
        for (std::size_t i = 0; i < worlds; ++i) {
            out += "tarnstats_vm_info{vm=\"";
            out += moid;
            out += "\",world_id=\"";
            if (!vm.worldIds.empty()) appendNumber(vm.worldIds[i]);
            out += "\",world_group_id=\"";
            appendNumber(vm.worldGroupId);
            out += "\"} 1\n";
        }
    }
}

void MetricsWriter::AddVmInfo(const HostObjects& host) { AppendVmInfo(vmInfo_, host); }

void MetricsWriter::Print(std::string& out) const {
    std::vector<SampleRef> refs;
    refs.reserve(samples_.size());
    for (const auto& s : samples_) refs.push_back(SampleRef{s.statId, &s.instances, s.value});
    AppendStatFamilies(out, refs);
    out += vmInfo_;
}

}  // namespace Client
