// One sample of `get` or `watch`: the values the library gave for each request, the host's
// objects they were read with, and when; printed as tables, CSV, JSON or JSON lines.
//
// Every value of a stat keyed by a world id, a world group id, a VM moid or a vNIC port carries
// the VM the host gives that key ("-" in a table, empty in CSV, null in JSON when none). Instance
// levels are headed in the host's terms: a virtual disk level "device name" (it holds the disk's
// device name), a world group level "world group id"; other levels keep the catalogue's names.
// CSV and JSON keys are those headers as ColumnKey gives them. CSV rows and JSON samples carry
// the sample's time in RFC 3339 (UTC); a watch table ends each row with the time of day (UTC).
// Throws only std::bad_alloc and what the stream throws.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "client/HostObjects.h"
#include "client/Requests.h"
#include "tools/Runs.h"

namespace Tool {

struct Value {
    std::vector<std::string> instances;
    int64_t value = 0;
};

struct Answer {
    Client::Request request;
    std::vector<Value> values;
    std::string whyNone;  // the reason in the user's terms when `values` is empty
    bool expanded = false;  // one of the stats of --all or of a pattern: having no value is no failure
};

struct Sample {
    std::chrono::system_clock::time_point time;
    unsigned long round = 0;  // the round of a watch, from 1; 0 for get
    const Client::HostObjects* host = nullptr;
    std::vector<Answer> answers;
};

struct SampleStyle {
    Format format = Format::Table;  // Table, Csv or Json (Json lines for a round of a watch)
    bool header = true;             // a header line (Csv: before the first round only)
    bool human = false;             // table values in scaled units
};

// REQUIRES: `sample.host` is set.
void PrintSample(const StatNames& statNames, const Sample& sample, const SampleStyle& style, std::ostream& out);

// "2026-12-08T05:31:02.125Z".
std::string Rfc3339(std::chrono::system_clock::time_point time);

}  // namespace Tool
