// A simulated host whose objects change as a real host's do, reproducibly from a seed.
//
// Every step (a collection, or a tick of a clock: the front end decides) draws the host's changes
// from its rates, each a chance per step and per object it applies to:
// - a powered-on VM powers off (its worlds, world group, vNIC ports and vSCSI devices leave the
//   kernel); a powered-off VM powers on with a new world id (with chance `reuse` one that another
//   VM held before, freed at least one step ago) and a new world group id (never used before on
//   the host: the front ends tell a reused world id's owner by its world group);
// - a VM migrates out (gone from the host and the agent), or one migrates in (a new VM shaped as
//   one of the host's, with new ids throughout);
// - a virtual disk is hot-added (a new vSCSI handle and device name) or hot-removed;
// - a vNIC reconnects and gets a new port id;
// - a storage path dies, and a dead one recovers; a LUN is added.
// Values follow the host model at every step (CompleteValues with Motion{seed, step}), so that a
// new object has values from its first step and a given value stays as given.
//
// The agent: the management agent learns the kernel's changes `agentLag` steps late; AgentVms()
// is its view (the VMs as they were that many steps ago), which a front end writes as its
// inventory. An agent entry may thus name worlds that are gone, or miss a VM that just powered on.
//
// Guarantees: the same host, options and sequence of calls give the same hosts and events; the
// host of every step passes BuildTree's checks (unique ids, device names of at most 16 bytes).
// Threads: not thread-safe; one writer advances it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "sim/Host.h"

namespace Sim {

struct ChurnRates {
    double powerOff = 0.01;       // per powered-on VM
    double powerOn = 0.25;        // per powered-off VM
    double reuse = 0.5;           // chance that a power-on takes a freed world id
    double migrateOut = 0.002;    // per VM
    double migrateIn = 0.05;      // per step, while the host has fewer VMs than it started with
    double diskAdd = 0.004;       // per VM
    double diskRemove = 0.004;    // per VM with more than one disk
    double vnicReconnect = 0.004; // per vNIC port
    double pathDeath = 0.01;      // per live path
    double pathRecovery = 0.2;    // per dead path
    double lunAdded = 0.01;       // per step
    // Every rate times `factor`, each at most 1.
    ChurnRates Scaled(double factor) const;
};

struct ChurnOptions {
    uint64_t seed = 0;
    ChurnRates rates{};
    unsigned agentLag = 2;  // steps
};

struct ChurnEvent {
    enum class Kind { PowerOff, PowerOn, MigrateOut, MigrateIn, DiskAdded, DiskRemoved, VnicReconnected, PathDied, PathRecovered, LunAdded };
    Kind kind;
    std::string object;  // the VM's moid, or the path or LUN
};
const char* KindName(ChurnEvent::Kind kind);

class ChurningHost {
public:
    // Step 0 is `host` as given, with values completed for step 0. REQUIRES a completed host
    // (its given values stay given) whose objects pass BuildTree's checks.
    ChurningHost(const Host& host, const ChurnOptions& options);

    const Host& Current() const noexcept { return current_; }
    uint64_t Step() const noexcept { return step_; }
    // The changes that made the current step (none at step 0).
    const std::vector<ChurnEvent>& Events() const noexcept { return events_; }
    // The agent's view: the powered-on VMs as they were agentLag steps ago (or at step 0).
    const std::vector<Vm>& AgentVms() const noexcept { return agent_.front(); }

    // Draws the next step's changes and moves to it.
    void Advance();
    // The changes a test asks for, made at the next Advance before the drawn ones (a ChurnRates of
    // zeros draws none): power `moid` off, or on with world id `worldId` (0: a new one; another
    // VM's freed world id is a reuse), remove a disk, reconnect a port, kill or recover a path.
    // Advance THROWS std::invalid_argument when the host has no such object then.
    void PowerOff(const std::string& moid);
    void PowerOn(const std::string& moid, uint64_t worldId = 0);
    void RemoveDisk(const std::string& moid, const std::string& disk);
    void ReconnectVnic(uint64_t port);
    void KillPath(const std::string& path);
    void RecoverPath(const std::string& path);

private:
    class Random;
    void Draw(Random& random);
    void DrawDevices(Random& random);
    void Complete();  // current_ from objects_ at step_
    void Off(size_t vm);
    void On(size_t offVm, uint64_t worldId);
    void Event(ChurnEvent::Kind kind, std::string object);
    // Moves `path` from one list to the other (a path dies or recovers); false when `from` lacks it.
    bool MovePath(std::vector<std::string>& from, std::vector<std::string>& to, std::string path, ChurnEvent::Kind kind);
    // A world id to power on with: `wanted` when not 0, else a freed one with chance `reuse`
    // (when `random` is given), else a new one.
    uint64_t WorldIdFor(Random* random, uint64_t wanted);
    uint64_t NewId();  // a world or world group id never used on the host
    void Free(uint64_t worldId);

    Host objects_;   // the kernel's objects now, values as given
    Host current_;   // objects_ with every value completed for step_
    ChurnOptions options_;
    uint64_t step_ = 0;
    std::vector<ChurnEvent> events_;
    std::vector<Vm> off_;                        // powered-off VMs, kept by the agent's host
    std::vector<std::string> deadPaths_;
    // Freed world ids that a power-on may take again, with the step each was freed at: the
    // newest kFreedKept, so that a host churning for days keeps what it holds bounded.
    static constexpr size_t kFreedKept = 1024;
    std::vector<std::pair<uint64_t, uint64_t>> freedWorlds_;
    uint64_t nextId_ = 0, nextPort_ = 0, nextVm_ = 0, nextLun_ = 0;
    size_t startVms_ = 0;
    std::deque<std::vector<Vm>> agent_;           // the agent's view first, then newer steps
    std::vector<std::function<void()>> asked_;
};

}  // namespace Sim
