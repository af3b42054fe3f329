#include "Workload.h"

#include <exception>
#include <new>
#include <sstream>
#include <stdexcept>

#include "Keel/KeelException.h"
#include "Plinth/Service.h"

namespace Reliability {

using StatsRegistry::StatInstance;
using StatsRegistry::StatInstanceValue;
using Sim::Fault;
using Sim::IntKey;
using Sim::Op;
using Sim::StrKey;
using TestSupport::LogEntry;

void PrintTo(const Result& r, std::ostream* os) {
    *os << r.statId << " [";
    for (size_t i = 0; i < r.instances.size(); ++i) *os << (i ? ", \"" : "\"") << r.instances[i] << '"';
    *os << "] = " << r.value;
}

std::vector<Result> Collect(const Plinth::RefVector<StatInstanceValue>& values, size_t from) {
    std::vector<Result> out;
    for (size_t i = from; i < values.size(); ++i) {
        const StatInstanceValue* v = values[i].Get();
        out.push_back({v->statInstance->statId, v->statInstance->attrInstances, v->value});
    }
    return out;
}

Plinth::RefVector<StatInstance> MakeRequests(const std::vector<Request>& requests) {
    Plinth::RefVector<StatInstance> out;
    for (const auto& r : requests) {
        if (r.empty) {
            out.emplace_back();
        } else {
            out.Append(new StatInstance(r.statId, r.instances));
        }
    }
    return out;
}

namespace {

std::string Text(const Result& r) {
    std::ostringstream os;
    PrintTo(r, &os);
    return os.str();
}

std::string Text(const LogEntry& e) { return e.logger + " [" + std::to_string(e.level) + "] " + e.text; }

template <typename T>
std::string FirstDifference(const char* what, const std::vector<T>& expected, const std::vector<T>& actual) {
    const size_t n = expected.size() < actual.size() ? expected.size() : actual.size();
    for (size_t i = 0; i < n; ++i) {
        if (!(expected[i] == actual[i])) {
            return std::string(what) + " " + std::to_string(i) + ": expected " + Text(expected[i]) + ", got " +
                   Text(actual[i]);
        }
    }
    if (expected.size() != actual.size()) {
        return std::string(what) + " count: expected " + std::to_string(expected.size()) + ", got " +
               std::to_string(actual.size());
    }
    return std::string();
}

thread_local std::vector<LogEntry>* tRecording = nullptr;

std::string Describe(const std::exception& e) {
    if (dynamic_cast<const Keel::Lib::KeelException*>(&e)) return std::string("KeelException: ") + e.what();
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "bad_alloc";
    if (dynamic_cast<const std::runtime_error*>(&e)) return std::string("runtime_error: ") + e.what();
    return std::string("exception: ") + e.what();
}

}  // namespace

std::string Difference(const Outcome& expected, const Outcome& actual) {
    std::string d = FirstDifference("result", expected.results, actual.results);
    if (d.empty()) d = FirstDifference("message", expected.messages, actual.messages);
    if (d.empty() && expected.exception != actual.exception) {
        d = "exception: expected \"" + expected.exception + "\", got \"" + actual.exception + "\"";
    }
    return d;
}

std::string ListText(const Plinth::RefVector<StatsRegistry::StatDef>& defs) {
    std::ostringstream os;
    for (const auto& d : defs) {
        os << d->id << ' ' << d->name << ' ' << d->valueType << ' ' << d->unit << ' ' << d->rollupType << ' '
           << d->label << '|' << d->description;
        for (const auto& a : d->attributes) {
            os << " [" << a.name << ',' << a.attrType << ',' << a.allowWildCard << ',' << a.objectType << ','
               << a.dataType << ',' << a.idMapType << ']';
        }
        os << '\n';
    }
    return os.str();
}

ThreadLog::ThreadLog(uint32_t levels) {
    auto* service = Plinth::Service::GetApp()->GetLogService();
    service->SetSink([](const std::string& logger, uint32_t level, const std::string& text) {
        if (tRecording != nullptr) tRecording->push_back(LogEntry{logger, level, text});
    });
    service->SetAllLevels(levels);
}

ThreadLog::~ThreadLog() {
    auto* service = Plinth::Service::GetApp()->GetLogService();
    service->SetSink({});
    service->SetAllLevels(Plinth::Service::Logger::LOG_ERROR | Plinth::Service::Logger::LOG_WARNING);
}

ThreadLog::Recording::Recording(std::vector<LogEntry>& into) { tRecording = &into; }
ThreadLog::Recording::~Recording() { tRecording = nullptr; }

Outcome CallValues(StatsRegistry::KELStats& stats, const Plinth::RefVector<StatInstance>& requests) {
    Outcome outcome;
    Plinth::RefVector<StatInstanceValue> values;
    {
        ThreadLog::Recording recording(outcome.messages);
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

namespace {

std::string Num(uint64_t n) { return std::to_string(n); }

Fault PathFault(Op op, unsigned node, Sim::Path path, Fault::Kind kind, std::string text) {
    Fault f;
    f.op = op;
    f.node = node;
    f.anyPath = false;
    f.path = std::move(path);
    f.kind = kind;
    f.text = std::move(text);
    return f;
}

}  // namespace

void AddPathFaults(Sim::Tree& tree, const Sim::Host& host) {
    const auto& vms = host.vms;
    tree.AddFault(PathFault(Op::List, 1562, {IntKey(vms[2].worldId)}, Fault::Kind::ThrowKeel, "gone"));
    tree.AddFault(PathFault(Op::Get, 1580, {IntKey(vms[1].worldGroupId), IntKey(vms[1].disks[0].handle)},
                            Fault::Kind::ThrowKeel, "unreadable"));
    tree.AddFault(PathFault(Op::Get, 1315, {IntKey(vms[4].worldGroupId), IntKey(vms[4].disks[1].handle)},
                            Fault::Kind::ThrowKeel, "stale name"));
    tree.AddFault(PathFault(Op::Get, 1654, {IntKey(vms[3].worldId)}, Fault::Kind::ThrowKeel, "busy"));
    Fault prefix = PathFault(Op::Get, 1619, {StrKey(host.pnics[2])}, Fault::Kind::CopyPrefix, "");
    prefix.bytes = 20;  // the count and the first entry only
    tree.AddFault(prefix);
    Fault nothing;
    nothing.op = Op::Get;
    nothing.node = 1678;
    nothing.kind = Fault::Kind::CopyNothing;
    tree.AddFault(nothing);
    Fault foreign;
    foreign.op = Op::Bind;
    foreign.node = 1698;
    foreign.kind = Fault::Kind::ThrowOther;
    foreign.text = "bind refused";
    tree.AddFault(foreign);
}

std::vector<std::vector<Request>> Workloads(const Sim::Host& host) {
    const auto& vms = host.vms;
    const std::string lun = vms[0].luns[0];
    std::vector<std::vector<Request>> all;

    // Wildcards at every kind of level.
    all.push_back({{0, {"*", "*"}},
                   {7, {"*", "*"}},
                   {9, {"*", "*"}},
                   {33, {vms[1].moid, "*"}},
                   {49, {"*", "*"}},
                   {26, {"*"}},
                   {41, {"*"}},
                   {55, {}},
                   {3, {}}});
    // Concrete instances and device names; 7 and 8 share one group.
    all.push_back({{7, {Num(vms[2].worldGroupId), vms[2].disks[1].name}},
                   {8, {Num(vms[2].worldGroupId), vms[2].disks[1].name}},
                   {7, {"*", vms[0].disks[0].name}},
                   {9, {Num(vms[4].worldGroupId), vms[4].disks[1].name}},
                   {0, {Num(vms[0].worldId), lun}},
                   {1, {Num(vms[0].worldId), lun}},
                   {2, {"*"}},
                   {11, {host.adapters[0]}},
                   {62, {Num(vms[5].worldId)}},
                   {42, {Num(vms[3].worldId)}}});
    // Malformed requests beside good ones.
    all.push_back({{70, {}},
                   {-1, {"1"}},
                   {0, {}, true},
                   {5, {}},
                   {5, {"abc"}},
                   {5, {" +" + Num(vms[1].worldId)}},
                   {5, {Num(vms[2].worldId) + "xyz"}},
                   {0, {Num(vms[0].worldId) + "\n" + lun, "x"}},
                   {0, {"**", "*"}},
                   {33, {"*", "*"}},
                   {16, {"*"}},
                   {35, {"nic9"}},
                   {7, {"x", vms[2].disks[0].name}}});
    // Ends in the foreign exception of stat 69's node, after three groups have given values.
    all.push_back({{3, {}}, {22, {}}, {69, {"*"}}, {41, {Num(vms[0].worldId)}}});
    // Every stat, wildcards at every tree level.
    std::vector<Request> every;
    for (long id = 0; id < 70; ++id) {
        Request r{id, {}};
        for (auto kind : Sim::LevelKinds(id)) r.instances.push_back(kind == Sim::LevelKind::VmMoid ? vms[2].moid : "*");
        every.push_back(r);
    }
    all.push_back(every);
    return all;
}

}  // namespace Reliability
