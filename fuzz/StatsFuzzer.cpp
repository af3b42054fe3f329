// libFuzzer target: one input is a small program that fills an in-memory sysinfo tree, adds faults,
// lists requests and calls of the other exported entries; GetStatValues then answers the requests
// on that tree, each call runs on the same tree, and the invariants below are checked. Any failure
// aborts the run, so that the fuzzer keeps the input.
//
// Input: a sequence of operations, each an operation byte followed by its operands (see
// Program::Step). Reading past the end yields zeros, so every input is a valid program.
//
// Invariants, on every input (besides no crash, leak or undefined behaviour, which the
// sanitizers check):
// - only the kernel access class's exception or the foreign exception of an injected fault may
//   leave GetStatValues; results appended before one stay;
// - what `values` held before the call is still there, in place;
// - every result answers a request that the library accepts (non-empty reference, stat id in
//   range, one instance text per attribute): same stat id, same number of instance texts, and at
//   each level either the request's own text or, where the request has the wildcard "*", a
//   concrete instance without "*" (the tree never holds a "*" in its keys or device names);
// - no more results than entries read: a read of a node decodes at most the entries its record
//   has room for, so a node's results are at most its Get count times that room;
// - every object the call made is released with the results.
// Each call of a single entry (PrepareKelPath, RetrieveKelStatAttrInstance, GetStatValue,
// RetrieveStatValues, KELIdMapper's two lookups) is made with arguments chosen within or just past
// what the entry admits, and:
// - arguments past what it admits are refused: false, nothing appended, the list left alone;
// - a listing of an integer level gives decimal texts only;
// - a result has the stat id of a wanted stat and one instance text per level given, without "*"
//   where a walk's level was a wildcard; no more results than entries read;
// - a device name found is at most 16 bytes, without NUL.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Keel/KeelException.h"
#include "Plinth/Service.h"
#include "Plinth/Testing.h"
#include "sim/Host.h"
#include "sim/Tree.h"
#include "idmap/KELIdMapper.h"
#include "sim/RecordEncoders.h"
#include "stats/KELStatsImpl.h"
#include "tarnstats/KELStats.h"
#include "tarnstats/KernelRecords.h"
#include "tarnstats/StatCatalogue.h"
#include "tarnstats/SysinfoSchema.h"

namespace {

namespace KernelRecords = StatsRegistry::KernelRecords;
using StatsRegistry::KELStats;
using StatsRegistry::kStatCount;
using StatsRegistry::StatInstance;
using StatsRegistry::StatInstanceValue;
using StatsRegistry::StatSetMembers;
using StatsRegistry::StatSetMembersOf;
using Sim::Fault;
using Sim::IntKey;
using Sim::Key;
using Sim::Op;
using Sim::Path;
using Sim::StrKey;
using Sim::Tree;

[[noreturn]] void Violated(const char* what) {
    std::fprintf(stderr, "invariant violated: %s\n", what);
    std::abort();
}

// Reads the input front to back; past its end every read gives zeros.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Done() const { return at_ >= size_; }
    uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
    uint32_t U32() { return U16() | (static_cast<uint32_t>(U16()) << 16); }
    uint64_t U64() { return U32() | (static_cast<uint64_t>(U32()) << 32); }
    // A length byte (at most `max`), then that many bytes.
    std::string Text(size_t max) {
        size_t n = U8() % (max + 1);
        std::string out;
        while (n-- > 0 && !Done()) out += static_cast<char>(U8());
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Keys the tree's levels are filled from: numbers around the sample values and the edges of the
// 64-bit range; names with blanks, line feeds, NULs and the 16-byte edge. None holds a "*".
const uint64_t kNumbers[] = {0, 1, 2, 1001, 1018, 2001, 2018, 8193, 8195, 50331649, 9223372036854775807ull,
                             9223372036854775808ull, 18446744073709551615ull};
const std::string kNames[] = {"lun.a", "lun.b", "hba0", "hba0:C0:T0:L0", "nic0", "", " ", "x y/z", "a\nb",
                              std::string("n\0ul", 4), "sixteen-chars-xx", "seventeen-chars-x", "moid-a"};
template <typename T, size_t N>
constexpr size_t Count(const T (&)[N]) {
    return N;
}

std::string NoStar(std::string s) {
    for (char& c : s) {
        if (c == '*') c = '#';
    }
    return s;
}

// The schema's node table, built once: every input's tree starts from it.
const std::vector<Sim::NodeInfo>& SchemaNodes() {
    static const std::vector<Sim::NodeInfo> nodes = Sim::SchemaNodes();
    return nodes;
}

// The tree every input fills: built over the schema's nodes once, and reset for each input (which
// costs what the previous input stored, not the 1711 nodes).
std::shared_ptr<Tree> InputTree() {
    static const std::shared_ptr<Tree> tree = std::make_shared<Tree>(SchemaNodes());
    tree->Reset();
    return tree;
}

// Instance levels of `node` from the top down: its instance ancestors, then itself when it is one.
std::vector<unsigned> InstanceChain(unsigned node) {
    const auto& nodes = SchemaNodes();
    std::vector<unsigned> chain;
    for (unsigned at = node;; at = static_cast<unsigned>(nodes[at].parent)) {
        if (nodes[at].isInstance) chain.insert(chain.begin(), at);
        if (at == 0) break;
    }
    return chain;
}

unsigned Room(unsigned node) { return KernelRecords::StatSetRoom(SchemaNodes()[node].outputSize); }

struct Populated {
    long statId;
    unsigned node;
    Path path;
};

size_t LevelsOf(long statId) { return KELStats::_sStatAttrIdMapType[static_cast<size_t>(statId)].size(); }
bool ValidStat(long statId) { return statId >= 0 && statId < static_cast<long>(kStatCount); }

// One call of a single exported entry, made after GetStatValues on the same tree.
struct Call {
    enum Entry : uint8_t { kPrepare, kList, kWalk, kRead, kName, kHandle, kEntries } entry = kPrepare;
    long statId = 0;
    unsigned node = 0;
    std::set<long> ids;
    std::vector<std::string> requested;
    std::vector<std::string> working;
    unsigned index = 0;  // count, attrIndex or level
    uint64_t group = 0;
    uint64_t handle = 0;
    std::string name;

    // Whether the entry takes these arguments (else it must refuse them).
    bool Admitted() const {
        if (entry == kName || entry == kHandle) return true;
        if (!ValidStat(statId) || requested.size() > LevelsOf(statId)) return false;
        switch (entry) {
            case kPrepare: return index <= requested.size();
            case kList: return index < (requested.empty() ? LevelsOf(statId) : requested.size());
            case kWalk: return working.size() == requested.size();
            default: return true;
        }
    }
};

// One input, decoded and applied.
class Program {
public:
    explicit Program(Bytes& in) : in_(in), tree_(InputTree()) {}

    void Build() {
        for (unsigned steps = 0; steps < 64 && !in_.Done(); ++steps) Step();
    }

    const std::shared_ptr<Tree>& tree() const { return tree_; }
    const Plinth::RefVector<StatInstance>& requests() const { return requests_; }
    const std::vector<bool>& accepted() const { return accepted_; }
    const std::vector<Call>& calls() const { return calls_; }
    size_t priorValues() const { return prior_; }
    uint32_t levels() const { return levels_; }

private:
    void Step() {
        switch (in_.U8() % 10) {
            case 0: Populate(); break;
            case 1: Rewrite(); break;
            case 2: Remove(); break;
            case 3: Disk(); break;
            case 4: AddFault(); break;
            case 5: AddRequest(); break;
            case 6:
                requests_.emplace_back();  // an empty reference
                accepted_.push_back(false);
                break;
            case 7: levels_ = in_.U32(); break;
            case 8: prior_ = in_.U8() % 4; break;
            default: AddCall(); break;
        }
    }

    Key KeyFor(unsigned level) {
        if (SchemaNodes()[level].isIntegerInstance) {
            const uint8_t pick = in_.U8();
            return IntKey(pick < 240 ? kNumbers[pick % Count(kNumbers)] : in_.U64());
        }
        const uint8_t pick = in_.U8();
        return StrKey(pick < 240 ? kNames[pick % Count(kNames)] : NoStar(in_.Text(40)));
    }

    // Instances along a stat's levels and a well-formed record for the full path.
    void Populate() {
        const long statId = in_.U8() % kStatCount;
        const unsigned node = statIdMap[statId];
        Path path;
        try {
            for (unsigned level : InstanceChain(node)) {
                Key key = KeyFor(level);
                tree_->AddInstance(level, path, key);
                path.push_back(std::move(key));
            }
            std::vector<KernelRecords::StatSetEntry> entries;
            for (uint32_t id : StatSetMembersOf(statId)) entries.push_back({id, static_cast<int64_t>(in_.U32())});
            tree_->SetRecord(node, path, Sim::EncodeStatSet(entries));
            populated_.push_back({statId, node, path});
        } catch (const std::invalid_argument&) {
            // a key the level does not take: nothing more on this path
        }
    }

    const Populated* Pick() {
        if (populated_.empty()) return nullptr;
        return &populated_[in_.U8() % populated_.size()];
    }

    // A malformed record: any count, ids of members, of other stats, repeated, with upper bits,
    // any length.
    void Rewrite() {
        const Populated* p = Pick();
        if (p == nullptr) return;
        const unsigned room = Room(p->node);
        const StatSetMembers members = StatSetMembersOf(p->statId);
        uint32_t numStats = 0;
        switch (in_.U8() % 5) {
            case 0: numStats = 0; break;
            case 1: numStats = room; break;
            case 2: numStats = room + 1 + in_.U8() % 4; break;
            case 3: numStats = 0xffffffffu; break;
            default: numStats = in_.U32(); break;
        }
        std::vector<KernelRecords::StatSetEntry> entries;
        const unsigned count = in_.U8() % (room + 3);
        for (unsigned j = 0; j < count; ++j) {
            uint64_t id = 0;
            switch (in_.U8() % 5) {
                case 0: id = members.ids[in_.U8() % members.count]; break;
                case 1: id = in_.U8() % 80; break;                                 // other stats, and beyond
                case 2: id = entries.empty() ? members.ids[0] : entries.back().statId; break;  // repeated
                case 3: id = members.ids[0] | (static_cast<uint64_t>(in_.U8() | 1) << 32); break;
                default: id = in_.U64(); break;
            }
            entries.push_back({id, static_cast<int64_t>(in_.U64())});
        }
        std::vector<uint8_t> bytes = Sim::EncodeStatSet(numStats, entries);
        const uint8_t cut = in_.U8();
        if (cut < 64 && cut < bytes.size()) bytes.resize(cut);  // shorter than its count claims
        tree_->SetRecord(p->node, p->path, std::move(bytes));
    }

    void Remove() {
        if (const Populated* p = Pick()) tree_->RemoveRecord(p->node, p->path);
    }

    // A virtual disk: world group, handle and a device name record (any bytes but "*", any length:
    // longer than 16 bytes means a name without NUL).
    void Disk() {
        const Key group = IntKey(kNumbers[in_.U8() % Count(kNumbers)]);
        const Key handle = IntKey(kNumbers[in_.U8() % Count(kNumbers)]);
        const std::string name = NoStar(in_.Text(24));
        tree_->AddInstance(KernelRecords::kWorldGroupsNode, {}, group);
        tree_->AddInstance(KernelRecords::kVscsiNode, {group}, handle);
        tree_->SetRecord(KernelRecords::kVscsiNameNode, {group, handle}, std::vector<uint8_t>(name.begin(), name.end()));
        disks_.push_back(KernelRecords::DecodeVscsiName(name.data(), name.size()));  // what a read gives
    }

    unsigned NodeChoice() {
        const uint8_t pick = in_.U8();
        if (pick < 96 && !populated_.empty()) {
            // a populated path's node or one of its instance levels
            const Populated& p = populated_[pick % populated_.size()];
            const std::vector<unsigned> chain = InstanceChain(p.node);
            const unsigned up = in_.U8() % (chain.size() + 1);
            return up == chain.size() ? p.node : chain[up];
        }
        if (pick < 160) return statIdMap[in_.U8() % kStatCount];
        if (pick < 208) return (pick & 1) ? KernelRecords::kVscsiNode : KernelRecords::kVscsiNameNode;
        if (pick < 224) return KernelRecords::kWorldGroupsNode;
        return in_.U16() % kelMaxNodes;
    }

    void AddFault() {
        Fault f;
        f.op = static_cast<Op>(in_.U8() % 5);
        f.node = NodeChoice();
        f.kind = static_cast<Fault::Kind>(in_.U8() % 4);
        if (f.op != Op::Get && (f.kind == Fault::Kind::CopyNothing || f.kind == Fault::Kind::CopyPrefix)) {
            f.kind = Fault::Kind::ThrowKeel;
        }
        f.bytes = in_.U8();
        static const long kTimes[] = {-1, 1, 2, 3};
        f.times = kTimes[in_.U8() % 4];
        // A device name must read the same on every read of one call (the walk reads it twice),
        // so copy faults on the name node fire always.
        if (f.node == KernelRecords::kVscsiNameNode && f.op == Op::Get && f.kind != Fault::Kind::ThrowKeel && f.kind != Fault::Kind::ThrowOther) {
            f.times = -1;
        }
        f.anyPath = (in_.U8() & 1) != 0;
        if (!f.anyPath && !populated_.empty()) {
            const Populated& p = populated_[in_.U8() % populated_.size()];
            f.path.assign(p.path.begin(), p.path.begin() + static_cast<long>(in_.U8() % (p.path.size() + 1)));
        }
        f.text = in_.Text(16);
        tree_->AddFault(std::move(f));
    }

    std::string Number() { return std::to_string(kNumbers[in_.U8() % Count(kNumbers)]); }

    std::string Instance() {
        switch (in_.U8() % 16) {
            case 0:
            case 1:
            case 2:
            case 3: return "*";
            case 4: return Number();
            case 5: return kNames[in_.U8() % Count(kNames)];
            case 6: {
                static const char* const kDecor[] = {" ", "+", "-", "\t+"};
                const std::string n = Number();
                if ((in_.U8() & 1) == 0) return n + "abc";
                return std::string(kDecor[in_.U8() % 4]) + n;
            }
            case 7: {
                static const char* const kStars[] = {"**", " *", "* ", "*x", "x*"};
                return kStars[in_.U8() % 5];
            }
            case 8: return "";
            case 9: {
                const std::string n = Number();
                return n + "\n" + kNames[in_.U8() % Count(kNames)];
            }
            case 10: {
                const std::string name = kNames[in_.U8() % Count(kNames)];
                return name + std::string(1, '\0') + Number();
            }
            case 11: {
                const size_t length = in_.U16() % 5000;
                return std::string(length, static_cast<char>('A' + in_.U8() % 26));
            }
            case 12: return in_.Text(32);
            case 13: return disks_.empty() ? "disk" : disks_[in_.U8() % disks_.size()];
            case 14: {
                static const char* const kEdges[] = {"18446744073709551615", "18446744073709551616",
                                                     "9223372036854775808", "-9223372036854775809", "00001001"};
                return kEdges[in_.U8() % 5];
            }
            default: return "moid-a";
        }
    }

    // A stat id (mostly of the catalogue) and instance texts (mostly one per level).
    long StatId() {
        static const long kOdd[] = {-1,
                                    static_cast<long>(kStatCount),
                                    static_cast<long>(kStatCount) + 1,
                                    std::numeric_limits<int32_t>::min(),
                                    std::numeric_limits<int32_t>::max(),
                                    static_cast<long>(std::numeric_limits<uint32_t>::max())};
        const uint8_t pick = in_.U8();
        return pick < 224 ? pick % static_cast<long>(kStatCount) : kOdd[pick % Count(kOdd)];
    }
    std::vector<std::string> Instances(long statId) {
        size_t levels = ValidStat(statId) ? LevelsOf(statId) : in_.U8() % 3;
        const uint8_t shape = in_.U8();
        if (shape >= 240) levels = shape % 4;  // a wrong count, most of the time
        std::vector<std::string> instances;
        for (size_t i = 0; i < levels; ++i) instances.push_back(Instance());
        return instances;
    }

    void AddRequest() {
        const long statId = StatId();
        std::vector<std::string> instances = Instances(statId);
        accepted_.push_back(ValidStat(statId) && instances.size() == LevelsOf(statId));
        requests_.Append(new StatInstance(statId, std::move(instances)));
    }

    void AddCall() {
        Call call;
        call.entry = static_cast<Call::Entry>(in_.U8() % Call::kEntries);
        if (call.entry == Call::kName || call.entry == Call::kHandle) {
            call.group = kNumbers[in_.U8() % Count(kNumbers)];
            call.handle = kNumbers[in_.U8() % Count(kNumbers)];
            call.name = Instance();
            calls_.push_back(std::move(call));
            return;
        }
        call.statId = StatId();
        call.requested = Instances(call.statId);
        call.working = call.requested;
        if (in_.U8() >= 224 && !call.working.empty()) call.working.pop_back();
        call.index = in_.U8() % static_cast<unsigned>(call.requested.size() + 3);
        call.node = in_.U8() < 192 && ValidStat(call.statId) ? statIdMap[call.statId] : NodeChoice();
        for (unsigned n = in_.U8() % 4; n > 0; --n) call.ids.insert(StatId());
        if (ValidStat(call.statId) && in_.U8() < 192) call.ids.insert(call.statId);
        calls_.push_back(std::move(call));
    }

    Bytes& in_;
    std::shared_ptr<Tree> tree_;
    std::vector<Populated> populated_;
    std::vector<std::string> disks_;
    Plinth::RefVector<StatInstance> requests_;
    std::vector<bool> accepted_;
    std::vector<Call> calls_;
    size_t prior_ = 0;
    uint32_t levels_ = 0xffffffffu;
};

bool Answers(const StatInstance& request, const StatInstance& result) {
    if (request.statId != result.statId || request.attrInstances.size() != result.attrInstances.size()) return false;
    for (size_t i = 0; i < request.attrInstances.size(); ++i) {
        const std::string& asked = request.attrInstances[i];
        const std::string& got = result.attrInstances[i];
        if (asked == "*" ? got.find('*') != std::string::npos : got != asked) return false;
    }
    return true;
}

void Check(const Program& program, const Plinth::RefVector<StatInstanceValue>& values,
           const std::vector<const StatInstanceValue*>& prior) {
    if (values.size() < prior.size()) Violated("earlier values lost");
    for (size_t i = 0; i < prior.size(); ++i) {
        if (values[i].Get() != prior[i]) Violated("earlier values moved");
    }
    std::vector<unsigned> resultNodes;  // the read node of every result
    for (size_t i = prior.size(); i < values.size(); ++i) {
        const StatInstanceValue* v = values[i].Get();
        if (v == nullptr || !v->statInstance) Violated("empty result");
        const StatInstance& result = *v->statInstance;
        if (result.statId < 0 || result.statId >= static_cast<long>(kStatCount)) Violated("result for a stat id out of range");
        bool answered = false;
        for (size_t r = 0; r < program.requests().size() && !answered; ++r) {
            answered = program.accepted()[r] && Answers(*program.requests()[r], result);
        }
        if (!answered) Violated("result answers no accepted request");
        resultNodes.push_back(statIdMap[result.statId]);
    }
    std::sort(resultNodes.begin(), resultNodes.end());
    for (size_t run = 0; run < resultNodes.size();) {
        const unsigned node = resultNodes[run];
        size_t end = run;
        while (end < resultNodes.size() && resultNodes[end] == node) ++end;
        const uint64_t bound = program.tree()->NodeCounters(node).gets * Room(node);
        if (end - run > bound) Violated("more results than entries read");
        run = end;
    }
}

// The results appended by one walk or read of `call`, against its arguments.
void CheckCallResults(const Call& call, const Plinth::RefVector<StatInstanceValue>& values, uint64_t getsMade) {
    const uint64_t room = ValidStat(call.statId) ? StatSetMembersOf(call.statId).count : 0;
    if (values.size() > getsMade * room) Violated("a call gave more results than entries read");
    const std::vector<std::string>& given = call.entry == Call::kWalk ? call.working : call.requested;
    for (const auto& v : values) {
        const StatInstance& result = *v->statInstance;
        if (call.ids.count(result.statId) == 0) Violated("a call gave a stat it was not asked for");
        if (result.attrInstances.size() != given.size()) Violated("a call's result has another number of levels");
        for (size_t i = call.index; call.entry == Call::kWalk && i < given.size(); ++i) {
            if (call.requested[i] == "*" && result.attrInstances[i].find('*') != std::string::npos) {
                Violated("a walk's result keeps a wildcard");
            }
        }
    }
}

// Makes one call; returns whether the entry reported success (true for the walk, which reports
// nothing). Exceptions pass to the caller.
bool MakeCall(StatsRegistry::KELStatsImpl& impl, const Call& call, const Tree& tree) {
    const bool admitted = call.Admitted();
    switch (call.entry) {
        case Call::kPrepare: {
            TarnCtl::Util::Sysinfo accessor(call.node);
            const bool ok = impl.PrepareKelPath(accessor, call.statId, call.requested, call.index);
            if (ok && !admitted) Violated("a path past what the entry admits was prepared");
            return ok;
        }
        case Call::kList: {
            std::vector<std::string> listed{"stale"};
            const bool ok = impl.RetrieveKelStatAttrInstance(call.node, call.statId, call.requested, call.index, listed);
            if (!admitted && (ok || listed != std::vector<std::string>{"stale"})) Violated("a listing past what the entry admits ran");
            if (ok && KELStats::GetDataType(call.statId, call.index) == StatsRegistry::SR_PARAMTYPE_INT) {
                for (const auto& text : listed) {
                    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) Violated("a listed number is no decimal text");
                }
            }
            return ok;
        }
        case Call::kWalk:
        case Call::kRead: {
            Plinth::RefVector<StatInstanceValue> values;
            std::vector<std::string> working = call.working;
            const uint64_t gets = tree.TotalCounters().gets;
            bool ok = true;
            if (call.entry == Call::kWalk) {
                impl.GetStatValue(call.ids, call.statId, call.node, call.requested, working, call.index, values);
            } else {
                ok = impl.RetrieveStatValues(call.ids, call.statId, call.node, call.requested, values);
            }
            if (!admitted && (!values.empty() || working != call.working)) Violated("a walk or read past what the entry admits ran");
            if (!ok && !values.empty()) Violated("a failed read appended values");
            CheckCallResults(call, values, tree.TotalCounters().gets - gets);
            return ok;
        }
        case Call::kName: {
            StatsRegistry::KELIdMapper mapper;
            std::string name = "unchanged";
            const bool ok = mapper.GetVscsiName(call.group, call.handle, name);
            if (ok && (name.size() > 16 || name.find('\0') != std::string::npos)) Violated("a device name past 16 bytes or with NUL");
            if (!ok && name != "unchanged") Violated("a failed name lookup changed the name");
            return ok;
        }
        default: {
            StatsRegistry::KELIdMapper mapper;
            unsigned long long handle = 77;
            const bool ok = mapper.GetVscsiId(call.group, call.name, handle);
            if (!ok && handle != 77) Violated("a failed handle lookup changed the handle");
            return ok;
        }
    }
}

bool gVerbose = false;

// With TARNSTATS_FUZZ_VERBOSE set: what an input asked for and got, for looking at one input.
void Describe(const Program& program, const Plinth::RefVector<StatInstanceValue>& values, size_t prior,
              const char* exception) {
    size_t accepted = 0;
    for (bool a : program.accepted()) accepted += a;
    std::fprintf(stderr, "requests %zu (accepted %zu), results %zu%s%s\n", program.requests().size(), accepted,
                 values.size() - prior, exception ? ", then " : "", exception ? exception : "");
    for (size_t i = prior; i < values.size(); ++i) {
        const StatInstance& r = *values[i]->statInstance;
        std::fprintf(stderr, "  %ld", r.statId);
        for (const auto& text : r.attrInstances) std::fprintf(stderr, " [%s]", text.c_str());
        std::fprintf(stderr, " = %lld\n", static_cast<long long>(values[i]->value));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gVerbose = std::getenv("TARNSTATS_FUZZ_VERBOSE") != nullptr;
    KELStats::EnsureCodeCaches();
    auto* service = Plinth::Service::GetApp()->GetLogService();
    service->SetSink([](const std::string&, uint32_t, const std::string&) {});
    // The two loggers are made once per process, on first use: make them before any input so
    // that the object count of an input is its own.
    Plinth::Ref<Plinth::Service::Logger> logger;
    service->GetLogger("KELStatsImpl", logger);
    service->GetLogger("KELIdMapper", logger);
    SchemaNodes();
    InputTree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    Program program(in);
    program.Build();
    Plinth::Service::GetApp()->GetLogService()->SetAllLevels(program.levels());
    Sim::Install(program.tree());

    const long objectsBefore = Plinth::Testing::LiveObjects();
    {
        Plinth::Ref<KELStats> stats;
        StatsRegistry::KELStatsFactory::GetKELStats(stats);
        Plinth::RefVector<StatInstanceValue> values;
        std::vector<const StatInstanceValue*> prior;
        for (size_t i = 0; i < program.priorValues(); ++i) {
            values.Append(new StatInstanceValue);
            prior.push_back(values.back().Get());
        }
        const char* exception = nullptr;
        try {
            stats->GetStatValues(program.requests(), values);
        } catch (const Keel::Lib::KeelException&) {
            exception = "KeelException";  // from a faulted bind or path step, which the library does not catch
        } catch (const std::runtime_error&) {
            exception = "runtime_error";  // the foreign exception of an injected fault
        }
        if (gVerbose) Describe(program, values, prior.size(), exception);
        Check(program, values, prior);

        auto& impl = dynamic_cast<StatsRegistry::KELStatsImpl&>(*stats);
        for (const Call& call : program.calls()) {
            try {
                const bool ok = MakeCall(impl, call, *program.tree());
                if (gVerbose) std::fprintf(stderr, "call %d: %s\n", static_cast<int>(call.entry), ok ? "true" : "false");
            } catch (const Keel::Lib::KeelException&) {
            } catch (const std::runtime_error&) {
            }
        }
    }
    if (Plinth::Testing::LiveObjects() != objectsBefore) Violated("objects left behind");
    Sim::Install(nullptr);
    return 0;
}
