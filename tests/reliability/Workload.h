// Reliability test helpers: outcomes of whole calls, the mixed workloads the stress and first-call
// tests run with faults fixed to paths of the sample host, and a log sink that records each
// thread's messages on its own.
//
// Everything here is deterministic: the same workload over the same tree (with the same faults)
// gives the same Outcome on every run and on every thread, which is what the concurrent tests
// compare against.
#pragma once

#include <string>
#include <vector>

#include "LogCapture.h"
#include "Results.h"
#include "sim/Host.h"

namespace Reliability {

using namespace TestSupport;

// What one GetStatValues call did: its results, the exception that left it ("" when none, else
// the exception's kind and text) and the messages written on the calling thread.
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

// Sink that hands each message to the ThreadLog::Recording active on the writing thread (and
// drops messages written where none is active). Installs itself and opens every level while it
// lives; restores the stderr sink and levels 4|8 on destruction.
class ThreadLog {
public:
    ThreadLog();
    ~ThreadLog();
    ThreadLog(const ThreadLog&) = delete;
    ThreadLog& operator=(const ThreadLog&) = delete;

    // Records this thread's messages into `into` while it lives. Not nestable.
    class Recording {
    public:
        explicit Recording(std::vector<LogEntry>& into);
        ~Recording();
        Recording(const Recording&) = delete;
        Recording& operator=(const Recording&) = delete;
    };
};

// Runs one GetStatValues call and records its outcome. Catches every exception (its kind and
// text go into Outcome::exception). REQUIRES: a ThreadLog is installed.
Outcome CallValues(StatsRegistry::KELStats& stats, const Plinth::RefVector<StatsRegistry::StatInstance>& requests);

// Faults on fixed paths of `host` (a SampleHost): kernel exceptions from a listing, a stat set
// read and a device name read, a partial and an empty record, and a foreign exception when
// stat 69's node is bound. All fire every time, so results stay reproducible.
void AddPathFaults(Sim::Tree& tree, const Sim::Host& host);

// The mixed workloads over a SampleHost: wildcards at every kind of level, concrete instances and
// device names, malformed requests, a list that ends in an exception, and every stat at once.
std::vector<std::vector<Request>> Workloads(const Sim::Host& host);

}  // namespace Reliability
