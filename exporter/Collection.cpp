#include "exporter/Collection.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <utility>

#include "Plinth/Service.h"
#include "client/Exposition.h"
#include "client/HostSource.h"
#include "client/Requests.h"
#include "tarnstats/StatCatalogue.h"
#include "tarnstats/SysinfoSchema.h"

namespace Exporter {

using Client::AppendStatFamilies;
using Client::SampleRef;

namespace {

// The stat set node of `node`: its ancestor right below the category under "statsRegistry".
std::string CollectorName(unsigned node) {
    unsigned at = node;
    for (;;) {
        const unsigned parent = static_cast<unsigned>(kelNodesLookupTab[at].parent);
        const unsigned grand = static_cast<unsigned>(kelNodesLookupTab[parent].parent);
        if (at == 0 || parent == 0 || grand == 0) return kelNodesLookupTab[node].name;
        if (std::string(kelNodesLookupTab[grand].name) == "statsRegistry") return kelNodesLookupTab[at].name;
        at = parent;
    }
}

// Where a collector of stats of `objectType` runs: the host's own first (a few values each), then
// the physical devices', then the VMs' and their devices' (growing with the VMs).
int Rank(int32_t objectType) {
    switch (objectType) {
        case StatsRegistry::SR_OBJECTTYPE_HOST:
            return 0;
        case StatsRegistry::SR_OBJECTTYPE_VIRTUALMACHINE:
        case StatsRegistry::SR_OBJECTTYPE_VIRTUALCPU:
        case StatsRegistry::SR_OBJECTTYPE_VIRTUALNIC:
        case StatsRegistry::SR_OBJECTTYPE_VIRTUALDISK:
        case StatsRegistry::SR_OBJECTTYPE_VM_LUN:
            return 2;
        default:
            return 1;
    }
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

const std::vector<CollectorDef>& Collectors() {
    static const std::vector<CollectorDef> collectors = [] {
        std::vector<CollectorDef> out;
        std::map<unsigned, std::size_t> byNode;
        for (long id = 0; id < static_cast<long>(statIdMax); ++id) {
            const unsigned node = statIdMap[id];
            const int rank = Rank(statMetadataTab[id].objectType);
            auto it = byNode.find(node);
            if (it == byNode.end()) {
                byNode.emplace(node, out.size());
                out.push_back(CollectorDef{CollectorName(node), node, {id}, rank == 0});
                out.back().rank = rank;
            } else {
                out[it->second].statIds.push_back(id);
                out[it->second].rank = std::max(out[it->second].rank, rank);
                out[it->second].hostWide = out[it->second].rank == 0;
            }
        }
        std::stable_sort(out.begin(), out.end(), [](const CollectorDef& a, const CollectorDef& b) { return a.rank < b.rank; });
        return out;
    }();
    return collectors;
}

struct LibraryMessages::State {
    std::atomic<uint64_t> failures{0};
    std::function<void(const std::string&, uint32_t, const std::string&)> forward;
};

LibraryMessages::LibraryMessages(Forward forward)
    : state_(std::make_shared<State>()) {
    state_->forward = std::move(forward);
    std::shared_ptr<State> state = state_;
    Plinth::Service::GetApp()->GetLogService()->SetSink(
        [state](const std::string& logger, uint32_t level, const std::string& text) {
            if (level == Plinth::Service::Logger::LOG_ERROR || level == Plinth::Service::Logger::LOG_WARNING) {
                state->failures.fetch_add(1, std::memory_order_relaxed);
            }
            if (state->forward) state->forward(logger, level, text);
        });
}

LibraryMessages::~LibraryMessages() { Plinth::Service::GetApp()->GetLogService()->SetSink(nullptr); }

uint64_t LibraryMessages::Failures() const { return state_->failures.load(std::memory_order_relaxed); }

namespace {

// One read of a collector's stats: the values and the failures the library logged meanwhile.
struct Attempt {
    Plinth::RefVector<StatsRegistry::StatInstanceValue> values;
    uint64_t failures = 0;
};

Attempt Read(StatsRegistry::KELStats& stats, const Client::StatNames& statNames, const Client::HostObjects& host,
             const LibraryMessages& messages, const CollectorDef& collector) {
    Attempt attempt;
    const uint64_t failuresBefore = messages.Failures();
    Plinth::RefVector<StatsRegistry::StatInstance> requests;
    for (long id : collector.statIds) {
        Client::Request all{id, std::vector<std::string>(statNames.Def(id).attributes.size(), "*")};
        for (auto& r : Client::LibraryRequests(statNames, host, all)) {
            requests.Append(new StatsRegistry::StatInstance(r.statId, std::move(r.instances)));
        }
    }
    if (!requests.empty()) stats.GetStatValues(requests, attempt.values);
    attempt.failures = messages.Failures() - failuresBefore;
    return attempt;
}

// Who owns each world, world group and vNIC port: the VM's moid ("" for one the kernel lists and
// no VM owns). An object the kernel does not list is not there.
using Owners = std::map<std::pair<Client::LevelKind, std::string>, std::string>;

Owners OwnersOf(const Client::HostObjects& host) {
    Owners owners;
    for (const auto& w : host.worlds) owners[{Client::LevelKind::WorldId, std::to_string(w.id)}];
    for (const auto& g : host.worldGroups) owners[{Client::LevelKind::WorldGroupId, std::to_string(g.id)}];
    for (uint64_t p : host.vnicPorts) owners[{Client::LevelKind::VnicPort, std::to_string(p)}];
    for (const auto& vm : host.vms) {
        for (uint64_t w : vm.worldIds) owners[{Client::LevelKind::WorldId, std::to_string(w)}] = vm.moid;
        owners[{Client::LevelKind::WorldGroupId, std::to_string(vm.worldGroupId)}] = vm.moid;
        for (uint64_t p : vm.vnicPorts) owners[{Client::LevelKind::VnicPort, std::to_string(p)}] = vm.moid;
    }
    return owners;
}

using Keys = std::set<std::pair<Client::LevelKind, std::string>>;

// The worlds, world groups and ports that had an owner in `before` and another one in `after`.
Keys OwnerChanges(const Owners& before, const Owners& after) {
    Keys changed;
    for (const auto& [key, owner] : before) {
        const auto now = after.find(key);
        if (!owner.empty() && now != after.end() && now->second != owner) changed.insert(key);
    }
    return changed;
}

// Whether a value of `statId` at `texts` is keyed by one of `changed`.
bool KeyedBy(long statId, const std::vector<std::string>& texts, const Keys& changed) {
    const std::vector<Client::LevelKind> kinds = Client::LevelKinds(statId);
    for (std::size_t i = 0; i < kinds.size() && i < texts.size(); ++i) {
        if (changed.count({kinds[i], texts[i]}) != 0) return true;
    }
    return false;
}

// `host` without the vNIC ports that `now` no longer lists (they are asked by name).
Client::HostObjects WithoutGonePorts(const Client::HostObjects& host, const Client::HostObjects& now) {
    Client::HostObjects narrowed = host;
    auto gone = [&](uint64_t p) { return std::find(now.vnicPorts.begin(), now.vnicPorts.end(), p) == now.vnicPorts.end(); };
    narrowed.vnicPorts.erase(std::remove_if(narrowed.vnicPorts.begin(), narrowed.vnicPorts.end(), gone), narrowed.vnicPorts.end());
    for (auto& vm : narrowed.vms) vm.vnicPorts.erase(std::remove_if(vm.vnicPorts.begin(), vm.vnicPorts.end(), gone), vm.vnicPorts.end());
    return narrowed;
}

}  // namespace

CollectorResult CollectOne(StatsRegistry::KELStats& stats, const Client::StatNames& statNames,
                           const Client::HostObjects& host, const LibraryMessages& messages, const CollectorDef& collector,
                           const LookAgain& now) {
    CollectorResult result{collector.name, false, 0, {}};
    const Clock::time_point start = Clock::now();
    try {
        Attempt attempt = Read(stats, statNames, host, messages, collector);
        const Client::HostObjects* asked = &host;
        std::shared_ptr<const Client::HostObjects> after;
        Client::HostObjects narrowed;
        if (attempt.failures > 0) {
            // A failure may be the host changing under the read: an instance listed and gone
            // before its record was read. Read again: the library lists afresh; ports gone since
            // the collection began are no longer asked.
            const uint64_t first = attempt.failures;
            attempt = Read(stats, statNames, host, messages, collector);
            if (attempt.failures > 0 && now && (after = now(host))) {
                narrowed = WithoutGonePorts(host, *after);
                asked = &narrowed;
                attempt = Read(stats, statNames, narrowed, messages, collector);
            }
            if (attempt.failures == 0) result.vanished = first;
        }
        result.success = attempt.failures == 0;
        if (result.success) {
            // A world, world group or port that passed to another VM while the values were read:
            // its values cannot be told apart, so they are left out of this collection.
            if (collector.rank == 2 && now && !after) after = now(*asked);
            const Keys changed = after && !Client::SameVmsAndPorts(*asked, *after) ? OwnerChanges(OwnersOf(*asked), OwnersOf(*after)) : Keys{};
            std::vector<SampleRef> samples;
            samples.reserve(attempt.values.size());
            for (const auto& v : attempt.values) {
                if (!v || !v->statInstance) continue;
                if (!changed.empty() && KeyedBy(v->statInstance->statId, v->statInstance->attrInstances, changed)) {
                    ++result.changed;
                    continue;
                }
                samples.push_back(SampleRef{v->statInstance->statId, &v->statInstance->attrInstances, v->value});
            }
            AppendStatFamilies(result.text, samples);
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        result.success = false;
    }
    result.seconds = Seconds(Clock::now() - start);
    return result;
}

struct SharedCollection::Run {
    std::vector<CollectorResult> results;  // the first `done` are final
    std::size_t done = 0;
    bool finished = false;
    Clock::time_point deadline;  // no collector starts after it
    std::string trailer;         // set once the host's objects are taken
    bool begun = false;          // the host's objects are taken
};

SharedCollection::SharedCollection(std::vector<std::string> names, Begin begin, Step step, Trailer trailer,
                                   std::size_t always)
    : names_(std::move(names)), always_(std::min(always, names_.size())), begin_(std::move(begin)),
      step_(std::move(step)), trailer_(std::move(trailer)) {}

SharedCollection::~SharedCollection() {
    if (worker_.joinable()) worker_.join();
}

void SharedCollection::Work(std::shared_ptr<Run> run) {
    // The first `always_` collectors need no host objects: they run before the objects are
    // listed, which takes longer the more VMs there are.
    const Client::HostObjects none;
    std::shared_ptr<const Client::HostObjects> host;
    auto takeObjects = [&] {
        std::string trailer;
        try {
            host = begin_();
            trailer = trailer_(*host);
        } catch (...) {
            host = std::make_shared<Client::HostObjects>();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        run->trailer = std::move(trailer);
        run->begun = true;
        lastTrailer_ = run->trailer;
    };
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (i == always_) takeObjects();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (i >= always_ && Clock::now() >= run->deadline) break;
        }
        CollectorResult result;
        try {
            result = step_(i, i < always_ ? none : *host);
        } catch (...) {
            result = CollectorResult{names_[i], false, 0, {}};
        }
        std::lock_guard<std::mutex> lock(mutex_);
        droppedVanished_ += result.vanished;
        droppedChanged_ += result.changed;
        run->results[i] = std::move(result);
        run->done = i + 1;
        if (run->done == always_) changed_.notify_all();
    }
    if (always_ == names_.size()) takeObjects();  // every collector is host-wide: the VM info still
    std::lock_guard<std::mutex> lock(mutex_);
    run->finished = true;
    changed_.notify_all();
}

std::shared_ptr<const Collection> SharedCollection::Get(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!run_ || run_->finished) {
        if (worker_.joinable()) worker_.join();  // finished: returns at once
        run_ = std::make_shared<Run>();
        run_->results.resize(names_.size());
        run_->deadline = deadline;
        ++count_;
        worker_ = std::thread(&SharedCollection::Work, this, run_);
    } else if (deadline > run_->deadline) {
        run_->deadline = deadline;
    }
    const std::shared_ptr<Run> run = run_;
    changed_.wait_until(lock, deadline, [&] { return run->finished; });
    changed_.wait(lock, [&] { return run->finished || run->done >= always_; });
    // The first `done` results are final: read them without the lock while the run goes on.
    const std::size_t done = run->done;
    // A collection that has not listed the host's objects by the deadline: the last VM info.
    const std::string trailer = run->begun ? run->trailer : lastTrailer_;
    lock.unlock();
    auto collection = std::make_shared<Collection>();
    collection->collectors.reserve(names_.size());
    std::size_t size = trailer.size();
    for (std::size_t i = 0; i < done; ++i) size += run->results[i].text.size();
    collection->body.reserve(size);
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (i < done) {
            const CollectorResult& r = run->results[i];
            collection->body += r.text;
            collection->ends.push_back(collection->body.size());
            collection->collectors.push_back(CollectorResult{r.name, r.success, r.seconds, {}});
        } else {
            collection->collectors.push_back(CollectorResult{names_[i], false, 0, {}});
            collection->ends.push_back(collection->body.size());
        }
    }
    collection->body += trailer;
    lock.lock();
    collection->vanished = droppedVanished_;
    collection->changed = droppedChanged_;
    return collection;
}

uint64_t SharedCollection::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

}  // namespace Exporter
