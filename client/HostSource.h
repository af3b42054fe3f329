// Where the front ends learn what a host holds.
//
// A HostSource gives the host's objects (HostObjects.h) as they are now; the exporter asks on every
// collection (for the VMs and vNIC ports only), the tool once per command. KernelHost is the source
// of a running host, live or simulated alike: it discovers what the kernel lists by listing the
// sysinfo tree through the accessor (the world ids, vCPUs and LUNs of worlds, world groups with
// their virtual disks, vNIC ports, the host's LUNs, storage adapters, storage paths and pNICs),
// afresh on every call, and takes what only the management agent knows (which world ids, world
// group and vNIC ports make a VM, its managed object id and name) from an inventory (Inventory.h).
//
// Without an inventory every world group is a VM named by its world group id, with no world id
// and no vNIC port: a port's VM is unknown (the front ends then give it an empty VM). An
// inventory that is refused (malformed, giving a port to two VMs) is as none: nothing is credited
// to a VM it may not own. An entry that names a world or world group the kernel does not list is
// older than the kernel (the agent lags: the VM powered off, or its world ids may already be
// another VM's): that VM is left out, and the others keep their names. The front ends rely on
// this: a world id is reused by another VM only with a new world group.
// A source whose values move (a simulated host in motion) takes its next step at every call of
// Objects() after the first: one step per collection (ObjectsNow takes none). A host may also
// change at any moment, between any two reads (a live host, a churning simulated one). The caller calls it between collections,
// never while anything reads the host (the exporter runs one collection at a time; the tool reads
// on one thread).
// Threads: a source is used by one thread at a time.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/HostObjects.h"

namespace Client {

// What a caller takes of the host: everything the kernel lists, or only what names VMs and vNIC
// ports (the VMs, world ids and world group ids without their vCPUs, LUNs and virtual disks, the
// vNIC ports; no host LUN, adapter, path or pNIC), which is all the exporter asks by and a small
// part of the listing on a host with many VMs.
enum class Listing { Everything, VmsAndPorts };

class HostSource {
public:
    virtual ~HostSource() = default;
    // The host's objects now, as far as `listing` asks. When the inventory is refused, `refusal`
    // receives one line saying why (and the VMs are as without one); it is left alone otherwise.
    // THROWS only std::bad_alloc: what the kernel fails to list is left out.
    virtual HostObjects Objects(std::string& refusal, Listing listing) = 0;
    HostObjects Objects(std::string& refusal) { return Objects(refusal, Listing::Everything); }
    // The host's objects now, without taking a step of a source whose values move: a second look
    // within one collection (the exporter's check of who owns what after its reads).
    virtual HostObjects ObjectsNow(std::string& refusal, Listing listing) { return Objects(refusal, listing); }
    // Whether the host's VMs, worlds, world groups and vNIC ports are still as in `since` (what
    // Objects or ObjectsNow gave, VmsAndPorts or more): the cheap second look, which takes no step.
    virtual bool Unchanged(const HostObjects& since);
};

// Whether `a` and `b` list the same worlds, world groups and vNIC ports in the same order and name
// the same VMs by them.
bool SameVmsAndPorts(const HostObjects& a, const HostObjects& b);

class KernelHost final : public HostSource {
public:
    // No inventory.
    KernelHost();
    // The inventory file at `path`, read on the first call and again whenever its modification
    // time or size changes.
    explicit KernelHost(std::string inventoryFile);
    // A fixed inventory (a simulated host's VMs).
    explicit KernelHost(std::vector<Vm> inventory);
    ~KernelHost() override;

    using HostSource::Objects;
    HostObjects Objects(std::string& refusal, Listing listing) override;
    // The kernel's listing only, unless the inventory file changed since it was last read.
    bool Unchanged(const HostObjects& since) override;

private:
    // Whether the inventory file differs from the one last read (or was never read); `now`, when
    // given, receives the file's status as seen here.
    bool FileChanged(struct ::stat* now = nullptr) const;
    struct File;
    std::unique_ptr<File> file_;
    std::vector<Vm> inventory_;
    bool hasInventory_ = false;
};

// What the kernel lists, as far as `listing` asks, without VMs. THROWS only std::bad_alloc.
HostObjects ListKernelObjects(Listing listing = Listing::Everything);

// Gives `host` the inventory's VMs that are current, with their vNIC ports as far as the kernel
// lists them. An entry naming a world or world group that `host` does not hold is the agent's
// view of an older kernel and is left out: the objects it named belong to no VM until the agent
// writes them anew. THROWS only std::bad_alloc.
void ApplyInventory(HostObjects& host, const std::vector<Vm>& inventory);

// One VM per world group, named by the world group id.
void NameVmsByWorldGroup(HostObjects& host);

}  // namespace Client
