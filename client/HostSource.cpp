#include "client/HostSource.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "Keel/KeelException.h"
#include "TarnCtl/Sysinfo.h"
#include "client/Inventory.h"
#include "tarnstats/KernelRecords.h"
#include "tarnstats/StatCatalogue.h"
#include "tarnstats/SysinfoSchema.h"

namespace Client {
namespace {

namespace KernelRecords = StatsRegistry::KernelRecords;

struct Key {
    bool integer = false;
    uint64_t number = 0;
    std::string text;
};

// The instance levels of one read node as the kernel's tree has them: level kinds without the
// synthetic VM level, and the instance nodes from the top down.
struct Chain {
    std::vector<LevelKind> kinds;
    std::vector<unsigned> nodes;
};

// One chain per distinct sequence of level kinds among the stats' read nodes.
const std::vector<Chain>& Chains() {
    static const std::vector<Chain> chains = [] {
        std::vector<Chain> out;
        std::set<std::vector<LevelKind>> seen;
        for (long id = 0; id < static_cast<long>(statIdMax); ++id) {
            Chain chain;
            for (LevelKind k : LevelKinds(id)) {
                if (k != LevelKind::VmMoid) chain.kinds.push_back(k);
            }
            for (unsigned at = statIdMap[id]; at != 0; at = static_cast<unsigned>(kelNodesLookupTab[at].parent)) {
                if (kelNodesLookupTab[at].isInstance) chain.nodes.insert(chain.nodes.begin(), at);
            }
            if (chain.kinds.empty() || chain.kinds.size() != chain.nodes.size() || !seen.insert(chain.kinds).second) continue;
            out.push_back(std::move(chain));
        }
        return out;
    }();
    return chains;
}

class Lister {
public:
    Lister(HostObjects& out, Listing listing) : out_(out), listing_(listing) {}

    // Lists the instances of `chain` from `level` down under `path`. The instances of each level
    // are listed into that level's buffers, which keep their room from one listing to the next.
    void Walk(const Chain& chain, std::size_t level, std::vector<Key>& path, std::size_t world, std::size_t group) {
        if (level == chain.nodes.size() || !Wanted(chain, level)) return;
        if (levels_.size() < chain.nodes.size()) levels_.resize(chain.nodes.size());  // only at level 0
        const unsigned node = chain.nodes[level];
        const bool integer = kelNodesLookupTab[node].isIntegerInstance;
        Listed& listed = levels_[level];
        try {
            TarnCtl::Util::Sysinfo accessor(node);
            for (const Key& k : path) {
                if (k.integer) accessor.AddInstancePath(static_cast<unsigned long long>(k.number));
                else accessor.AddInstancePath(k.text);
            }
            if (integer) accessor.List(listed.numbers);
            else accessor.List(listed.names);
        } catch (const Keel::Lib::KeelException&) {
            return;  // gone since the level above was listed, or not on this host
        }
        const std::size_t count = integer ? listed.numbers.size() : listed.names.size();
        if (chain.kinds[level] == LevelKind::WorldId && out_.worlds.capacity() < count) out_.worlds.reserve(count);
        if (chain.kinds[level] == LevelKind::WorldGroupId && out_.worldGroups.capacity() < count) out_.worldGroups.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            Key key = integer ? Key{true, listed.numbers[i], {}} : Key{false, 0, std::move(listed.names[i])};
            std::size_t w = world, g = group;
            Record(chain.kinds[level], key, path, w, g);
            path.push_back(std::move(key));
            Walk(chain, level + 1, path, w, g);
            path.pop_back();
        }
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // Whether the listing asks for a level of `chain` from `level` down.
    bool Wanted(const Chain& chain, std::size_t level) const {
        if (listing_ == Listing::Everything) return true;
        return std::any_of(chain.kinds.begin() + static_cast<std::ptrdiff_t>(level), chain.kinds.end(), [](LevelKind k) {
            return k == LevelKind::WorldId || k == LevelKind::WorldGroupId || k == LevelKind::VnicPort;
        });
    }

    struct Listed {
        std::vector<unsigned long long> numbers;
        std::vector<std::string> names;
    };

    // The device name of a world group's vSCSI handle; its number when the kernel gives none.
    static std::string DiskName(uint64_t group, uint64_t handle) {
        try {
            TarnCtl::Util::Sysinfo accessor(KernelRecords::kVscsiNameNode);
            accessor.AddInstancePath(static_cast<unsigned long long>(group));
            accessor.AddInstancePath(static_cast<unsigned long long>(handle));
            char record[KernelRecords::kVscsiNameSize] = {};
            accessor.Get(record, sizeof record);
            return KernelRecords::DecodeVscsiName(record, sizeof record);
        } catch (const Keel::Lib::KeelException&) {
            return std::to_string(handle);
        }
    }

    template <class T, class Make>
    static std::size_t Find(std::vector<T>& list, std::unordered_map<uint64_t, std::size_t>& index, uint64_t key, Make make) {
        const auto [at, added] = index.try_emplace(key, list.size());
        if (added) list.push_back(make());
        return at->second;
    }

    // Whether `list` lacks `item` (a world's vCPUs or LUNs, a group's disks: a few each).
    template <class T, class Same>
    static bool Lacks(const std::vector<T>& list, Same same) {
        return std::find_if(list.begin(), list.end(), same) == list.end();
    }

    static void AddOnce(std::vector<std::string>& list, std::set<std::string>& seen, const std::string& name) {
        if (seen.insert(name).second) list.push_back(name);
    }

    void Record(LevelKind kind, const Key& key, const std::vector<Key>& path, std::size_t& world, std::size_t& group) {
        switch (kind) {
            case LevelKind::WorldId:
                world = Find(out_.worlds, worlds_, key.number, [&] { return World{key.number, {}, {}}; });
                break;
            case LevelKind::WorldGroupId:
                group = Find(out_.worldGroups, groups_, key.number, [&] { return WorldGroup{key.number, {}}; });
                break;
            case LevelKind::Vcpu:
                if (world != kNone && Lacks(out_.worlds[world].vcpus, [&](uint64_t v) { return v == key.number; })) {
                    out_.worlds[world].vcpus.push_back(key.number);
                }
                break;
            case LevelKind::VmLun:
                if (world != kNone && Lacks(out_.worlds[world].luns, [&](const std::string& l) { return l == key.text; })) {
                    out_.worlds[world].luns.push_back(key.text);
                }
                break;
            case LevelKind::DiskHandle:
                if (group != kNone && Lacks(out_.worldGroups[group].disks, [&](const VirtualDisk& d) { return d.handle == key.number; })) {
                    out_.worldGroups[group].disks.push_back(VirtualDisk{key.number, DiskName(path.back().number, key.number)});
                }
                break;
            case LevelKind::VnicPort:
                out_.vnicPorts.push_back(key.number);  // each once: see KeepFirstPorts
                break;
            case LevelKind::HostLun: AddOnce(out_.luns, luns_, key.text); break;
            case LevelKind::Adapter: AddOnce(out_.adapters, adapters_, key.text); break;
            case LevelKind::StoragePath: AddOnce(out_.paths, paths_, key.text); break;
            case LevelKind::Pnic: AddOnce(out_.pnics, pnics_, key.text); break;
            case LevelKind::VmMoid: break;
        }
    }

    HostObjects& out_;
    Listing listing_;
    std::unordered_map<uint64_t, std::size_t> worlds_, groups_;
    std::set<std::string> luns_, adapters_, paths_, pnics_;
    std::vector<Listed> levels_;
};

// Keeps the first of each port in `ports`, in their order.
void KeepFirstPorts(std::vector<uint64_t>& ports) {
    std::vector<std::pair<uint64_t, std::size_t>> sorted;
    sorted.reserve(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) sorted.emplace_back(ports[i], i);
    std::sort(sorted.begin(), sorted.end());
    std::vector<char> repeated(ports.size(), 0);
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i].first == sorted[i - 1].first) repeated[sorted[i].second] = 1;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (!repeated[i]) ports[kept++] = ports[i];
    }
    ports.resize(kept);
}

}  // namespace

HostObjects ListKernelObjects(Listing listing) {
    HostObjects out;
    Lister lister(out, listing);
    for (const Chain& chain : Chains()) {
        std::vector<Key> path;
        lister.Walk(chain, 0, path, static_cast<std::size_t>(-1), static_cast<std::size_t>(-1));
    }
    KeepFirstPorts(out.vnicPorts);
    return out;
}

void ApplyInventory(HostObjects& host, const std::vector<Vm>& inventory) {
    // What the kernel lists, sorted for lookups.
    std::vector<uint64_t> worlds, groups, ports = host.vnicPorts;
    worlds.reserve(host.worlds.size());
    groups.reserve(host.worldGroups.size());
    for (const auto& w : host.worlds) worlds.push_back(w.id);
    for (const auto& g : host.worldGroups) groups.push_back(g.id);
    for (auto* ids : {&worlds, &groups, &ports}) std::sort(ids->begin(), ids->end());
    auto has = [](const std::vector<uint64_t>& ids, uint64_t id) { return std::binary_search(ids.begin(), ids.end(), id); };
    std::vector<Vm> vms;
    vms.reserve(inventory.size());
    for (const Vm& vm : inventory) {
        // An entry naming a world or world group the kernel no longer lists is older than the
        // kernel (a VM powered off, or on again with new ids; its world ids may already be
        // another VM's): it names nothing until the agent catches up.
        const bool current = has(groups, vm.worldGroupId) &&
                             std::all_of(vm.worldIds.begin(), vm.worldIds.end(), [&](uint64_t w) { return has(worlds, w); });
        if (!current) continue;
        vms.push_back(Vm{vm.moid, vm.name, vm.worldIds, vm.worldGroupId, {}});
        vms.back().vnicPorts.reserve(vm.vnicPorts.size());
        for (uint64_t p : vm.vnicPorts) {
            if (has(ports, p)) vms.back().vnicPorts.push_back(p);
        }
    }
    host.vms = std::move(vms);
}

void NameVmsByWorldGroup(HostObjects& host) {
    host.vms.clear();
    for (const auto& g : host.worldGroups) host.vms.push_back(Vm{std::to_string(g.id), "", {}, g.id, {}});
}

struct KernelHost::File {
    std::string path;
    bool read = false;
    struct stat seen {};
    std::vector<Vm> vms;
    std::string refusal;  // why the file as last read is refused, or ""
};

KernelHost::KernelHost() = default;

KernelHost::KernelHost(std::string inventoryFile) : file_(std::make_unique<File>()) { file_->path = std::move(inventoryFile); }

KernelHost::KernelHost(std::vector<Vm> inventory) : inventory_(std::move(inventory)), hasInventory_(true) {}

KernelHost::~KernelHost() = default;

bool HostSource::Unchanged(const HostObjects& since) {
    std::string refusal;
    return SameVmsAndPorts(ObjectsNow(refusal, Listing::VmsAndPorts), since);
}

namespace {

// Whether `a` and `b` list the same worlds, world groups and vNIC ports in the same order.
bool SameKernelIds(const HostObjects& a, const HostObjects& b) {
    auto sameIds = [](const auto& x, const auto& y) {
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](const auto& p, const auto& q) { return p.id == q.id; });
    };
    return a.vnicPorts == b.vnicPorts && sameIds(a.worlds, b.worlds) && sameIds(a.worldGroups, b.worldGroups);
}

}  // namespace

bool SameVmsAndPorts(const HostObjects& a, const HostObjects& b) {
    auto vm = [](const Vm& v) { return std::tie(v.moid, v.worldIds, v.worldGroupId, v.vnicPorts); };
    return SameKernelIds(a, b) && std::equal(a.vms.begin(), a.vms.end(), b.vms.begin(), b.vms.end(), [&](const Vm& x, const Vm& y) { return vm(x) == vm(y); });
}

bool KernelHost::FileChanged(struct stat* seen) const {
    struct stat now {};
    const bool exists = ::stat(file_->path.c_str(), &now) == 0;
    if (seen != nullptr) *seen = now;
    return !file_->read || !exists || now.st_mtim.tv_sec != file_->seen.st_mtim.tv_sec ||
           now.st_mtim.tv_nsec != file_->seen.st_mtim.tv_nsec || now.st_size != file_->seen.st_size ||
           now.st_ino != file_->seen.st_ino;
}

namespace {

// The kind of id (world, world group, vNIC port) a chain's first level holds: 0, 1, 2, or -1.
int IdKind(const Chain& chain) {
    const LevelKind kind = chain.kinds[0];
    return kind == LevelKind::WorldId ? 0 : kind == LevelKind::WorldGroupId ? 1 : kind == LevelKind::VnicPort ? 2 : -1;
}

// Whether the kernel lists exactly the worlds, world groups and vNIC ports of `since` at the first
// level of every chain that starts with one of them. Usually each listing is `since`'s ids in
// their order (a collection's objects come from the same listings); when one is not, the kernel
// is listed again, every listed id looked up in `since` and every id of `since` must be met. A
// listing that fails counts as a change.
bool KernelListsAsBefore(const HostObjects& since) {
    // Lists the first level of every chain of ids, handing each listing to `take(kind, ids)`;
    // false when a listing fails or `take` refuses one.
    auto listAll = [](auto take) {
        thread_local std::vector<unsigned long long> listed;
        for (const Chain& chain : Chains()) {
            const int k = IdKind(chain);
            if (k < 0) continue;
            try {
                TarnCtl::Util::Sysinfo accessor(chain.nodes[0]);
                accessor.List(listed);
            } catch (const Keel::Lib::KeelException&) {
                return false;
            }
            if (!take(k, listed)) return false;
        }
        return true;
    };
    auto idAt = [&](int k, std::size_t i) {
        return k == 0 ? since.worlds[i].id : k == 1 ? since.worldGroups[i].id : since.vnicPorts[i];
    };
    const std::size_t counts[3] = {since.worlds.size(), since.worldGroups.size(), since.vnicPorts.size()};
    const bool inOrder = listAll([&](int k, const std::vector<unsigned long long>& listed) {
        if (listed.size() != counts[k]) return false;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            if (listed[i] != idAt(k, i)) return false;
        }
        return true;
    });
    if (inOrder) return true;
    std::vector<uint64_t> ids[3];
    std::vector<char> met[3];
    for (int k = 0; k < 3; ++k) {
        for (std::size_t i = 0; i < counts[k]; ++i) ids[k].push_back(idAt(k, i));
        std::sort(ids[k].begin(), ids[k].end());
        met[k].assign(ids[k].size(), 0);
    }
    const bool allKnown = listAll([&](int k, const std::vector<unsigned long long>& listed) {
        for (unsigned long long id : listed) {
            const auto found = std::lower_bound(ids[k].begin(), ids[k].end(), static_cast<uint64_t>(id));
            if (found == ids[k].end() || *found != id) return false;
            met[k][static_cast<std::size_t>(found - ids[k].begin())] = 1;
        }
        return true;
    });
    if (!allKnown) return false;
    for (const auto& m : met) {
        if (std::find(m.begin(), m.end(), 0) != m.end()) return false;
    }
    return true;
}

// Whether every chain holds worlds, world groups and vNIC ports at its first level only (where
// KernelListsAsBefore looks).
bool IdsOnFirstLevels() {
    static const bool only = [] {
        for (const Chain& chain : Chains()) {
            for (std::size_t i = 1; i < chain.kinds.size(); ++i) {
                const LevelKind k = chain.kinds[i];
                if (k == LevelKind::WorldId || k == LevelKind::WorldGroupId || k == LevelKind::VnicPort) return false;
            }
        }
        return true;
    }();
    return only;
}

}  // namespace

bool KernelHost::Unchanged(const HostObjects& since) {
    if (file_ && FileChanged()) return false;
    // The VMs follow from the inventory, which is as it was, and from what the kernel lists.
    return IdsOnFirstLevels() ? KernelListsAsBefore(since) : SameKernelIds(ListKernelObjects(Listing::VmsAndPorts), since);
}

HostObjects KernelHost::Objects(std::string& refusal, Listing listing) {
    HostObjects host = ListKernelObjects(listing);
    const std::vector<Vm>* inventory = hasInventory_ ? &inventory_ : nullptr;
    if (file_) {
        struct stat now {};
        if (FileChanged(&now)) {
            file_->read = true;
            file_->seen = now;
            file_->refusal.clear();
            file_->vms.clear();
            try {
                file_->vms = LoadInventory(file_->path);
            } catch (const InventoryError& e) {
                file_->refusal = e.what();
            }
        }
        if (!file_->refusal.empty()) {
            refusal = file_->refusal;
        } else {
            inventory = &file_->vms;
        }
    }
    if (inventory != nullptr) {
        ApplyInventory(host, *inventory);
        return host;
    }
    NameVmsByWorldGroup(host);
    return host;
}

}  // namespace Client
