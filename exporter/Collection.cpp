#include "exporter/Collection.h"

#include <atomic>
#include <map>
#include <utility>

#include "Plinth/Service.h"
#include "exporter/Exposition.h"
#include "tarnstats/StatCatalogue.h"
#include "tarnstats/SysinfoSchema.h"
#include "tools/Requests.h"

namespace Exporter {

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

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

const std::vector<CollectorDef>& Collectors() {
    static const std::vector<CollectorDef> collectors = [] {
        std::vector<CollectorDef> out;
        std::map<unsigned, std::size_t> byNode;
        for (long id = 0; id < static_cast<long>(statIdMax); ++id) {
            const unsigned node = statIdMap[id];
            auto it = byNode.find(node);
            if (it == byNode.end()) {
                byNode.emplace(node, out.size());
                out.push_back(CollectorDef{CollectorName(node), node, {id}});
            } else {
                out[it->second].statIds.push_back(id);
            }
        }
        return out;
    }();
    return collectors;
}

struct LibraryMessages::State {
    std::atomic<uint64_t> failures{0};
    std::function<void(const std::string&, uint32_t, const std::string&)> forward;
};

LibraryMessages::LibraryMessages(
    std::function<void(const std::string& logger, uint32_t level, const std::string& text)> forward)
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

Collection Collect(StatsRegistry::KELStats& stats, const Tool::StatNames& statNames, const Sim::Host& host,
                   const LibraryMessages& messages, Clock::time_point deadline) {
    Collection collection;
    MetricsWriter writer;
    for (const CollectorDef& collector : Collectors()) {
        CollectorResult result{collector.name, false, 0};
        const Clock::time_point start = Clock::now();
        if (start < deadline) {
            const uint64_t failuresBefore = messages.Failures();
            try {
                Plinth::RefVector<StatsRegistry::StatInstance> requests;
                for (long id : collector.statIds) {
                    Tool::Request all{id, std::vector<std::string>(statNames.Def(id).attributes.size(), "*")};
                    for (const auto& r : Tool::LibraryRequests(statNames, host, all)) {
                        requests.Append(new StatsRegistry::StatInstance(r.statId, r.instances));
                    }
                }
                Plinth::RefVector<StatsRegistry::StatInstanceValue> values;
                if (!requests.empty()) stats.GetStatValues(requests, values);
                result.success = messages.Failures() == failuresBefore;
                if (result.success) {
                    for (const auto& v : values) {
                        if (v && v->statInstance) writer.Add(v->statInstance->statId, v->statInstance->attrInstances, v->value);
                    }
                }
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const std::exception&) {
                result.success = false;
            }
            result.seconds = Seconds(Clock::now() - start);
        }
        collection.collectors.push_back(std::move(result));
    }
    writer.AddVmInfo(host);
    writer.Print(collection.body);
    return collection;
}

std::shared_ptr<const Collection> SharedCollection::Get(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (running_) {
        const uint64_t awaited = generation_ + 1;
        if (!done_.wait_until(lock, deadline, [&] { return generation_ >= awaited; })) return nullptr;
        return last_;
    }
    running_ = true;
    lock.unlock();
    std::shared_ptr<const Collection> result;
    try {
        result = std::make_shared<const Collection>(collect_(deadline));
    } catch (...) {
        lock.lock();
        running_ = false;
        ++generation_;
        last_ = nullptr;
        done_.notify_all();
        throw;
    }
    lock.lock();
    running_ = false;
    ++generation_;
    last_ = result;
    done_.notify_all();
    return result;
}

uint64_t SharedCollection::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
}

}  // namespace Exporter
