/*
 * Runs GetStatValues and turns each call into an Outcome that can be compared: its log messages, a
 * text for any exception, and the results written before the call ended. Difference and ListText
 * render outcomes and stat lists as text, so tests can compare runs across threads with a
 * single-threaded reference. FaultySampleHost installs a simulated tree of the sample host with
 * fixed faults, and Workloads builds request lists against that same host. A FaultySampleHost must
 * exist before the calls, since the workloads' expected messages and exceptions come from its
 * faults.
 */
#include "Workload.h"

#include <exception>
#include <new>
#include <sstream>
#include <stdexcept>

#include "Keel/KeelException.h"
#include "tarnstats/KernelRecords.h"
#include "tarnstats/StatCatalogue.h"

namespace Reliability {

using Sim::Fault;
using Sim::IntKey;
using Sim::Op;
using Sim::StrKey;

namespace {

// The first cast that matches wins, so a type derived from several of these gets the earliest
// prefix. The text of bad_alloc is left out because the standard leaves what()
// implementation-defined.
std::string Describe(const std::exception& e) {
    if (dynamic_cast<const Keel::Lib::KeelException*>(&e)) return std::string("KeelException: ") + e.what();
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "bad_alloc";
    if (dynamic_cast<const std::runtime_error*>(&e)) return std::string("runtime_error: ") + e.what();
    return std::string("exception: ") + e.what();
}

}  // namespace

// Renders only the first differing part, checked in the order results, messages, exception, and
// shows the actual side. The result is empty when the outcomes are equal, which tests check with
// "".
std::string Difference(const Outcome& expected, const Outcome& actual) {
    std::ostringstream os;
    if (expected.results != actual.results) {
        os << "results:";
        for (const auto& r : actual.results) PrintTo(r, &(os << "\n  "));
    } else if (expected.messages != actual.messages) {
        os << "messages:\n" << ToString(actual.messages);
    } else if (expected.exception != actual.exception) {
        os << "exception \"" << actual.exception << "\", expected \"" << expected.exception << '"';
    }
    return os.str();
}

// Texts are joined with no separator, so equal lists mean the same definitions in the same order.
std::string ListText(const Plinth::RefVector<StatsRegistry::StatDef>& defs) {
    std::string text;
    for (const auto& d : defs) text += Text(*d);
    return text;
}

// The recording covers only the call. Results are collected even after an exception, so an outcome
// keeps what was written before it.
Outcome CallValues(StatsRegistry::KELStats& stats, const Plinth::RefVector<StatsRegistry::StatInstance>& requests) {
    Outcome outcome;
    Plinth::RefVector<StatsRegistry::StatInstanceValue> values;
    {
        LogCapture::Recording recording(outcome.messages);
        try {
            stats.GetStatValues(requests, values);
        } catch (const std::exception& e) {
            outcome.exception = Describe(e);
        } catch (...) {
            outcome.exception = "unknown";
        }
    }
    outcome.results = Collect(values);
    return outcome;
}

FaultySampleHost::FaultySampleHost() {
    const auto& vms = host.vms;
    const auto tree = Sim::BuildTree(host);
    tree->AddFault(PathFault(Op::List, 1562, {IntKey(vms[2].worldId)}, "gone"));
    tree->AddFault(PathFault(Op::Get, 1580, {IntKey(vms[1].worldGroupId), IntKey(vms[1].disks[0].handle)}, "unreadable"));
    tree->AddFault(PathFault(Op::Get, StatsRegistry::KernelRecords::kVscsiNameNode,
                            {IntKey(vms[4].worldGroupId), IntKey(vms[4].disks[1].handle)}, "stale name"));
    tree->AddFault(PathFault(Op::Get, 1654, {IntKey(vms[3].worldId)}, "busy"));
    // With CopyPrefix, a read of this record copies only its first bytes.
    Fault prefix = PathFault(Op::Get, 1619, {StrKey(host.pnics[2])}, "", Fault::Kind::CopyPrefix);
    prefix.bytes = 20;  // the count and the first entry only
    tree->AddFault(prefix);
    tree->AddFault(MakeFault(Op::Get, 1678, Fault::Kind::CopyNothing));
    // Calls that reach node 1698 end in this exception, which CallValues describes as
    // "runtime_error: bind refused".
    tree->AddFault(MakeFault(Op::Bind, 1698, Fault::Kind::ThrowOther, "bind refused"));
    // Installed last, so the tree is never seen without all its faults.
    Sim::Install(tree);
}

// Five lists in a fixed order; callers index the expected outcomes by position.
std::vector<std::vector<Request>> Workloads(const Sim::Host& host) {
    const auto& vms = host.vms;
    const std::string lun = vms[0].luns[0];
    auto num = [](uint64_t n) { return std::to_string(n); };
    std::vector<std::vector<Request>> all;

    // Wildcards at every kind of level.
    all.push_back({{0, {"*", "*"}}, {7, {"*", "*"}}, {9, {"*", "*"}}, {33, {vms[1].moid, "*"}}, {49, {"*", "*"}},
                   {26, {"*"}}, {41, {"*"}}, {55, {}}, {3, {}}});
    // Concrete instances and device names; 7 and 8 share one group.
    all.push_back({{7, {num(vms[2].worldGroupId), vms[2].disks[1].name}},
                   {8, {num(vms[2].worldGroupId), vms[2].disks[1].name}},
                   {7, {"*", vms[0].disks[0].name}},
                   {9, {num(vms[4].worldGroupId), vms[4].disks[1].name}},
                   {0, {num(vms[0].worldId), lun}},
                   {1, {num(vms[0].worldId), lun}},
                   {2, {"*"}},
                   {11, {host.adapters[0]}},
                   {62, {num(vms[5].worldId)}},
                   {42, {num(vms[3].worldId)}}});
    // Malformed requests beside good ones.
    all.push_back({{StatsRegistry::kStatCount, {}},
                   {-1, {"1"}},
                   {0, {}, true},
                   {5, {}},
                   {5, {"abc"}},
                   {5, {" +" + num(vms[1].worldId)}},
                   {5, {num(vms[2].worldId) + "xyz"}},
                   {0, {num(vms[0].worldId) + "\n" + lun, "x"}},
                   {0, {"**", "*"}},
                   {33, {"*", "*"}},
                   {16, {"*"}},
                   {35, {"nic9"}},
                   {7, {"x", vms[2].disks[0].name}}});
    // Ends in the foreign exception of stat 69's node, after three groups have given values.
    all.push_back({{3, {}}, {22, {}}, {69, {"*"}}, {41, {num(vms[0].worldId)}}});
    // Every stat, wildcards at every tree level.
    std::vector<Request> every;
    for (long id = 0; id < static_cast<long>(StatsRegistry::kStatCount); ++id) {
        Request r{id, {}};
        // VM moid levels get a concrete moid, because a wildcard there fails the listing and ends
        // that request.
        for (auto kind : Sim::LevelKinds(id)) r.instances.push_back(kind == Sim::LevelKind::VmMoid ? vms[2].moid : "*");
        every.push_back(r);
    }
    all.push_back(every);
    return all;
}

}  // namespace Reliability
