// Building blocks of the Prometheus text exposition format (version 0.0.4) and the writer of stat
// values named by the naming table.
//
// MetricsWriter collects samples of stat values and prints them family by family in stat id
// order: one HELP and one TYPE line per family that has samples, label values escaped, a sample
// repeated with the same labels written once. AddVmInfo adds tarnstats_vm_info{vm, world_id,
// world_group_id} 1 for every world of every VM the host knows (world_id "" for a VM whose worlds
// are unknown), so that families keyed by different VM numbers
// can be joined.
// Guarantees: the output passes `promtool check metrics` without a finding.
// Throws: only std::bad_alloc.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "client/HostObjects.h"

namespace Client {

using Labels = std::vector<std::pair<std::string, std::string>>;

// `text` escaped for a label value (backslash, double quote, line feed) or for HELP (backslash,
// line feed).
std::string EscapeLabelValue(const std::string& text);
std::string EscapeHelp(const std::string& text);

// Appends "# HELP name help\n# TYPE name type\n".
void AppendFamilyHeader(std::string& out, const std::string& name, const std::string& help, const char* type);
// Appends "name{a="x",b="y"} value\n" ("name value\n" without labels).
void AppendSample(std::string& out, const std::string& name, const Labels& labels, const std::string& value);

// One sample of a stat value; `instances` is borrowed and must outlive the call it is passed to.
struct SampleRef {
    long statId;
    const std::vector<std::string>* instances;
    int64_t value;
};

// Appends the families of `samples` in stat id order (a family's samples in the order given), each
// with its HELP and TYPE, a sample repeated with the same instances written once. Allocates only
// while `out` grows, for an index of the samples, and for a buffer of the calling thread that
// keeps the room of the largest family written on it so far.
void AppendStatFamilies(std::string& out, const std::vector<SampleRef>& samples);

// Appends tarnstats_vm_info (see above) for the VMs of `host`: nothing when it has none.
void AppendVmInfo(std::string& out, const HostObjects& host);

class MetricsWriter {
public:
    // REQUIRES: statId < kMetricCount; `instances` holds one text per attribute level.
    void Add(long statId, const std::vector<std::string>& instances, int64_t value);
    void AddVmInfo(const HostObjects& host);
    // Appends the families to `out`.
    void Print(std::string& out) const;

private:
    struct Sample {
        long statId;
        std::vector<std::string> instances;
        int64_t value;
    };
    std::vector<Sample> samples_;
    std::string vmInfo_;  // the family, once AddVmInfo has run
};

}  // namespace Client
