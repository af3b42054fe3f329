/*
 * Models a host whose objects change one step at a time on top of a value model. Advance bumps the
 * step, first runs the changes queued by PowerOff, PowerOn and the other requests, then draws VM,
 * device, path and LUN events from a generator fixed by seed and step, then recomputes current_
 * and records the VM list for the lagging agent view. objects_ carries the structure and only the
 * given values, while current_ adds the step's completed values. World ids freed by power-off or
 * migration are kept, up to kFreedKept, for possible reuse.
 */
#include "sim/Churn.h"

#include <algorithm>
#include <stdexcept>

#include "PathMap.h"
#include "tarnstats/KernelRecords.h"

namespace Sim {

// Draws from the seed and the step: the same step of the same host always draws alike.
class ChurningHost::Random {
public:
    Random(uint64_t seed, uint64_t step) : state_(detail::Mix64(seed * 0x9e3779b97f4a7c15ull ^ detail::Mix64(step + 1))) {}
    uint64_t Next() { return detail::Mix64(state_ += 0x9e3779b97f4a7c15ull); }
    // The top 53 bits scaled by 2^-53 give a value in [0,1): a rate of 0 or below never fires and
    // a rate of 1 always does.
    bool Chance(double p) { return p > 0 && static_cast<double>(Next() >> 11) * 0x1.0p-53 < p; }
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }

private:
    uint64_t state_;
};

ChurnRates ChurnRates::Scaled(double factor) const {
    ChurnRates r = *this;
    // Each of the ten event rates is multiplied and capped at 1, so 0.3 scaled by 4 gives 1.0, not
    // 1.2; reuse is left unscaled.
    for (double* rate : {&r.powerOff, &r.powerOn, &r.migrateOut, &r.migrateIn, &r.diskAdd, &r.diskRemove, &r.vnicReconnect,
                         &r.pathDeath, &r.pathRecovery, &r.lunAdded}) {
        *rate = std::min(1.0, *rate * factor);
    }
    return r;
}

const char* KindName(ChurnEvent::Kind kind) {
    switch (kind) {
        case ChurnEvent::Kind::PowerOff: return "power off";
        case ChurnEvent::Kind::PowerOn: return "power on";
        case ChurnEvent::Kind::MigrateOut: return "migrate out";
        case ChurnEvent::Kind::MigrateIn: return "migrate in";
        case ChurnEvent::Kind::DiskAdded: return "disk added";
        case ChurnEvent::Kind::DiskRemoved: return "disk removed";
        case ChurnEvent::Kind::VnicReconnected: return "vNIC reconnected";
        case ChurnEvent::Kind::PathDied: return "path died";
        case ChurnEvent::Kind::PathRecovered: return "path recovered";
        case ChurnEvent::Kind::LunAdded: return "LUN added";
    }
    return "?";
}

ChurningHost::ChurningHost(const Host& host, const ChurnOptions& options) : objects_(host), options_(options) {
    // Only the host's given values are kept and given is emptied, so every step completes the rest
    // afresh from the seed.
    objects_.values.clear();
    for (const auto& key : host.given) objects_.values.emplace(key, host.values.at(key));
    objects_.given.clear();
    uint64_t top = 0;
    for (const auto& vm : host.vms) {
        // New ids start above every world and group id: world ids 100 and 101 with group 200 give
        // nextId_ 201; new ports start one past the largest port.
        top = std::max({top, vm.worldId, vm.worldGroupId});
        for (uint64_t p : vm.vnicPorts) nextPort_ = std::max(nextPort_, p + 1);
    }
    nextId_ = top + 1;
    if (nextPort_ == 0) nextPort_ = 50331649;
    // Migrate-in happens only while powered-on plus powered-off VMs stay below this count.
    startVms_ = host.vms.size();
    Complete();
    agent_.push_back(objects_.vms);
}

void ChurningHost::Complete() {
    current_ = objects_;
    CompleteValues(current_, Motion{options_.seed, step_});
}

void ChurningHost::Event(ChurnEvent::Kind kind, std::string object) { events_.push_back(ChurnEvent{kind, std::move(object)}); }

uint64_t ChurningHost::NewId() { return nextId_++; }

uint64_t ChurningHost::WorldIdFor(Random* random, uint64_t wanted) {
    if (wanted != 0) {
        auto it = std::find_if(freedWorlds_.begin(), freedWorlds_.end(), [&](const auto& f) { return f.first == wanted; });
        if (it != freedWorlds_.end()) freedWorlds_.erase(it);
        return wanted;
    }
    // Without a generator (migrate-in, or a power-on request with worldId 0) a fresh id is always
    // made. Reuse picks one random freed entry and takes it only if it was freed in an earlier
    // step; otherwise a fresh id is made, with no second try.
    if (random && !freedWorlds_.empty() && random->Chance(options_.rates.reuse)) {
        const size_t at = random->Below(freedWorlds_.size());
        if (freedWorlds_[at].second < step_) {
            const uint64_t id = freedWorlds_[at].first;
            freedWorlds_.erase(freedWorlds_.begin() + static_cast<long>(at));
            return id;
        }
    }
    return NewId();
}

void ChurningHost::Free(uint64_t worldId) {
    if (freedWorlds_.size() == kFreedKept) freedWorlds_.erase(freedWorlds_.begin());
    freedWorlds_.emplace_back(worldId, step_);
}

void ChurningHost::Off(size_t vm) {
    Vm gone = objects_.vms[vm];
    objects_.vms.erase(objects_.vms.begin() + static_cast<long>(vm));
    Free(gone.worldId);
    Event(ChurnEvent::Kind::PowerOff, gone.moid);
    off_.push_back(std::move(gone));
}

void ChurningHost::On(size_t offVm, uint64_t worldId) {
    Vm vm = off_[offVm];
    off_.erase(off_.begin() + static_cast<long>(offVm));
    vm.worldId = worldId;
    // Powering on gives a new world group and fresh ports, so an old port never comes back.
    vm.worldGroupId = NewId();
    for (auto& p : vm.vnicPorts) p = nextPort_++;
    Event(ChurnEvent::Kind::PowerOn, vm.moid);
    objects_.vms.push_back(std::move(vm));
}

void ChurningHost::Draw(Random& random) {
    const ChurnRates& r = options_.rates;
    // Backward loops let an erase at i leave the indexes still to visit intact. A VM either powers
    // off or, failing that draw, may migrate out; a migrated-out VM is gone, not kept in off_.
    for (size_t i = objects_.vms.size(); i-- > 0;) {
        if (random.Chance(r.powerOff)) {
            Off(i);
        } else if (random.Chance(r.migrateOut)) {
            Free(objects_.vms[i].worldId);
            Event(ChurnEvent::Kind::MigrateOut, objects_.vms[i].moid);
            objects_.vms.erase(objects_.vms.begin() + static_cast<long>(i));
        }
    }
    // VMs powered off in this step are in off_ too and may power on at once, but not with the
    // world id they just freed, since reuse needs an earlier step.
    for (size_t i = off_.size(); i-- > 0;) {
        if (random.Chance(r.powerOn)) On(i, WorldIdFor(&random, 0));
    }
    // A migrated-in VM copies the shape of a random powered-on VM under a new moid, name, ids and
    // ports; its disks are renumbered from handle 8192 and renamed.
    if (!objects_.vms.empty() && objects_.vms.size() + off_.size() < startVms_ && random.Chance(r.migrateIn)) {
        Vm vm = objects_.vms[random.Below(objects_.vms.size())];
        vm.moid = "moid-m" + std::to_string(++nextVm_);
        vm.name = "migrated" + std::to_string(nextVm_);
        vm.worldId = WorldIdFor(nullptr, 0);
        vm.worldGroupId = NewId();
        for (auto& p : vm.vnicPorts) p = nextPort_++;
        for (size_t d = 0; d < vm.disks.size(); ++d) vm.disks[d] = Disk{8192 + d, "m" + std::to_string(nextVm_) + "-disk" + std::to_string(d)};
        Event(ChurnEvent::Kind::MigrateIn, vm.moid);
        objects_.vms.push_back(std::move(vm));
    }
    DrawDevices(random);
}

void ChurningHost::DrawDevices(Random& random) {
    const ChurnRates& r = options_.rates;
    for (auto& vm : objects_.vms) {
        // A VM with one disk never loses it by chance; only when removal is not drawn may a disk
        // be added.
        if (vm.disks.size() > 1 && random.Chance(r.diskRemove)) {
            vm.disks.erase(vm.disks.begin() + static_cast<long>(random.Below(vm.disks.size())));
            Event(ChurnEvent::Kind::DiskRemoved, vm.moid);
        } else if (random.Chance(r.diskAdd)) {
            uint64_t handle = 8192;
            // The new handle is one past the largest, at least 8192: handles 8192 and 8193 give
            // 8194, named hot8194-5 at step 5 before truncation to the kernel's name size.
            for (const auto& d : vm.disks) handle = std::max(handle, d.handle + 1);
            std::string name = "hot" + std::to_string(handle) + "-" + std::to_string(step_);
            name.resize(std::min(name.size(), size_t{StatsRegistry::KernelRecords::kVscsiNameSize}));
            if (std::none_of(vm.disks.begin(), vm.disks.end(), [&](const Disk& d) { return d.name == name; })) {
                vm.disks.push_back(Disk{handle, name});
                Event(ChurnEvent::Kind::DiskAdded, vm.moid);
            }
        }
        for (auto& p : vm.vnicPorts) {
            if (random.Chance(r.vnicReconnect)) {
                p = nextPort_++;
                Event(ChurnEvent::Kind::VnicReconnected, vm.moid);
            }
        }
    }
    // Dead paths get their recovery draws first; a recovered path joins the end of paths and gets
    // a death draw in the same step.
    for (size_t i = deadPaths_.size(); i-- > 0;) {
        if (random.Chance(r.pathRecovery)) MovePath(deadPaths_, objects_.paths, deadPaths_[i], ChurnEvent::Kind::PathRecovered);
    }
    for (size_t i = objects_.paths.size(); i-- > 0;) {
        if (random.Chance(r.pathDeath)) MovePath(objects_.paths, deadPaths_, objects_.paths[i], ChurnEvent::Kind::PathDied);
    }
    if (random.Chance(r.lunAdded)) {
        std::string lun = "lun.churn" + std::to_string(++nextLun_);
        objects_.luns.push_back(lun);
        Event(ChurnEvent::Kind::LunAdded, lun);
    }
}

void ChurningHost::Advance() {
    ++step_;
    events_.clear();
    std::vector<std::function<void()>> asked;
    asked.swap(asked_);
    for (auto& change : asked) change();
    // Requested changes run before the draws, so the draws see their result.
    Random random(options_.seed, step_);
    Draw(random);
    Complete();
    agent_.push_back(objects_.vms);
    while (agent_.size() > options_.agentLag + 1) agent_.pop_front();
}

namespace {
[[noreturn]] void NoSuch(const std::string& what) { throw std::invalid_argument("no " + what); }
}  // namespace

void ChurningHost::PowerOff(const std::string& moid) {
    // Only queues the change; the VM is looked up when the next step runs, and a missing one makes
    // that Advance throw std::invalid_argument.
    asked_.push_back([this, moid] {
        auto it = std::find_if(objects_.vms.begin(), objects_.vms.end(), [&](const Vm& v) { return v.moid == moid; });
        if (it == objects_.vms.end()) NoSuch("powered-on VM " + moid);
        Off(static_cast<size_t>(it - objects_.vms.begin()));
    });
}

void ChurningHost::PowerOn(const std::string& moid, uint64_t worldId) {
    asked_.push_back([this, moid, worldId] {
        auto it = std::find_if(off_.begin(), off_.end(), [&](const Vm& v) { return v.moid == moid; });
        if (it == off_.end()) NoSuch("powered-off VM " + moid);
        On(static_cast<size_t>(it - off_.begin()), WorldIdFor(nullptr, worldId));
    });
}

void ChurningHost::RemoveDisk(const std::string& moid, const std::string& disk) {
    asked_.push_back([this, moid, disk] {
        for (auto& vm : objects_.vms) {
            auto it = std::find_if(vm.disks.begin(), vm.disks.end(), [&](const Disk& d) { return d.name == disk; });
            // Unlike random removal, this may take a VM's last disk.
            if (vm.moid != moid || it == vm.disks.end()) continue;
            vm.disks.erase(it);
            Event(ChurnEvent::Kind::DiskRemoved, moid);
            return;
        }
        NoSuch("disk " + disk + " of " + moid);
    });
}

void ChurningHost::ReconnectVnic(uint64_t port) {
    asked_.push_back([this, port] {
        for (auto& vm : objects_.vms) {
            for (auto& p : vm.vnicPorts) {
                if (p != port) continue;
                p = nextPort_++;
                Event(ChurnEvent::Kind::VnicReconnected, vm.moid);
                return;
            }
        }
        NoSuch("vNIC port " + std::to_string(port));
    });
}

void ChurningHost::KillPath(const std::string& path) {
    asked_.push_back([this, path] {
        if (!MovePath(objects_.paths, deadPaths_, path, ChurnEvent::Kind::PathDied)) NoSuch("live path " + path);
    });
}

void ChurningHost::RecoverPath(const std::string& path) {
    asked_.push_back([this, path] {
        if (!MovePath(deadPaths_, objects_.paths, path, ChurnEvent::Kind::PathRecovered)) NoSuch("dead path " + path);
    });
}

// path is taken by value, so a caller may pass an element of from, which the erase would otherwise
// invalidate.
bool ChurningHost::MovePath(std::vector<std::string>& from, std::vector<std::string>& to, std::string path, ChurnEvent::Kind kind) {
    auto it = std::find(from.begin(), from.end(), path);
    if (it == from.end()) return false;
    from.erase(it);
    to.push_back(path);
    Event(kind, std::move(path));
    return true;
}

}  // namespace Sim
