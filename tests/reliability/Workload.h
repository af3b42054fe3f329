// Outcomes of whole calls and the mixed workloads with faults fixed to paths of the sample host
// that the stress and first-call tests run. The same workload over the same tree gives the same
// Outcome on every run and every thread: the concurrent tests compare against it.
#pragma once

#include <string>
#include <vector>

#include "LogCapture.h"
#include "Results.h"
#include "sim/Host.h"

namespace Reliability {

using namespace TestSupport;

// What one GetStatValues call did: its results, the kind and text of the exception that left it
// ("" for none) and the messages written on the calling thread.
struct Outcome {
    std::vector<Result> results;
    std::string exception;
    std::vector<LogEntry> messages;
    bool operator==(const Outcome& o) const {
        return results == o.results && exception == o.exception && messages == o.messages;
    }
};
// Describes where two outcomes part ("" when they are equal), for failure messages.
std::string Difference(const Outcome& expected, const Outcome& actual);

// The stat list as comparable text, one line per stat with its attributes.
std::string ListText(const Plinth::RefVector<StatsRegistry::StatDef>& defs);

// Runs one GetStatValues call and records its outcome, catching every exception. REQUIRES: a
// LogCapture is installed.
Outcome CallValues(StatsRegistry::KELStats& stats, const Plinth::RefVector<StatsRegistry::StatInstance>& requests);

// A SampleHost's tree, installed while this lives, with every message captured and faults on fixed
// paths: kernel exceptions from a listing, a stat set read and a device name read, a partial and
// an empty record, and a foreign exception when stat 69's node is bound. All fire every time, so
// results stay reproducible.
struct FaultySampleHost {
    FaultySampleHost();
    ~FaultySampleHost() { Sim::Install(nullptr); }
    LogCapture log;
    const Sim::Host host = Sim::SampleHost();
};

// The mixed workloads over a SampleHost: wildcards at every kind of level, concrete instances and
// device names, malformed requests, a list that ends in an exception, and every stat at once.
std::vector<std::vector<Request>> Workloads(const Sim::Host& host);

}  // namespace Reliability
