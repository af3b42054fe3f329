/*
 * Builds simulated hosts. SampleHost gives a fixed six-VM host with hand-picked shapes, and
 * ScaleHost gives one whose counts come from a ScaleShape. Both fill the LUN, adapter, path and
 * physical NIC names first, then the VMs that refer to them. They hand out vNIC ports from one
 * running counter, so ports are unique across all VMs of a host. Both finish with CompleteValues.
 */
#include <string>

#include "sim/Host.h"

namespace Sim {
namespace {

// "vm0001": generated VMs numbered from 1, at least four digits.
std::string VmName(unsigned number) {
    std::string digits = std::to_string(number);
    // Pads with zeros to four digits: 7 gives "vm0007", while 12345 stays "vm12345".
    return "vm" + std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
}

}  // namespace

Host SampleHost() {
    struct Shape {
        const char* name;
        unsigned vcpus, disks, vnics;
    } shapes[] = {{"web01", 2, 1, 1}, {"web02", 2, 1, 2}, {"db01", 4, 3, 2},
                  {"cache01", 1, 1, 1}, {"build01", 4, 2, 1}, {"mail01", 3, 2, 2}};
    Host host;
    // There are six LUNs and six VMs, so VM i's first LUN is LUN i and every VM starts on a
    // different one.
    for (unsigned i = 0; i < 6; ++i) host.luns.push_back("lun.6001405a" + std::to_string(100 + i));
    for (unsigned i = 0; i < 3; ++i) host.adapters.push_back("hba" + std::to_string(i));
    // Paths exist only for hba1 and hba2, with two targets each (hba1:C0:T0:L0 to hba2:C0:T1:L0);
    // hba0 gets none.
    for (unsigned a = 1; a < 3; ++a) {
        for (unsigned t = 0; t < 2; ++t) host.paths.push_back("hba" + std::to_string(a) + ":C0:T" + std::to_string(t) + ":L0");
    }
    for (unsigned i = 0; i < 4; ++i) host.pnics.push_back("nic" + std::to_string(i));

    uint64_t port = 50331649;  // vNIC port ids are allocated per virtual switch
    for (unsigned i = 0; i < 6; ++i) {
        const Shape& s = shapes[i];
        Vm vm;
        vm.moid = "moid-" + std::to_string(101 + i);
        vm.name = s.name;
        // The stride of 17 keeps neighbouring VMs' ids apart: web01 gets 1001/2001 and web02 gets
        // 1018/2018.
        vm.worldId = 1001 + 17 * i;
        vm.worldGroupId = 2001 + 17 * i;
        vm.vcpus = s.vcpus;
        for (unsigned n = 0; n < s.vnics; ++n) vm.vnicPorts.push_back(port++);
        for (unsigned d = 0; d < s.disks; ++d) {
            // Disk ids are 8193 + 2d + 64i, so db01 (i = 2) gets 8321, 8323 and 8325.
            vm.disks.push_back(Disk{8193 + 2 * d + 64 * i, std::string(s.name) + "-disk" + std::to_string(d)});
        }
        vm.luns.push_back(host.luns[i % host.luns.size()]);
        // A VM with more than one disk also takes the next LUN, so db01 uses the third and fourth
        // LUNs and shares the fourth with cache01.
        if (s.disks > 1) vm.luns.push_back(host.luns[(i + 1) % host.luns.size()]);
        host.vms.push_back(vm);
    }
    CompleteValues(host);
    return host;
}

Host ScaleHost(const ScaleShape& shape) {
    Host host;
    for (unsigned i = 0; i < shape.luns; ++i) host.luns.push_back("lun." + std::to_string(600000 + i));
    for (unsigned i = 0; i < shape.adapters; ++i) host.adapters.push_back("hba" + std::to_string(i));
    for (unsigned i = 0; i < shape.paths; ++i) {
        // Paths go round-robin over the adapters, with targets numbered by path index. With zero
        // adapters the divisor becomes 1, so every path names hba0.
        host.paths.push_back("hba" + std::to_string(i % (shape.adapters ? shape.adapters : 1)) + ":C0:T" +
                             std::to_string(i) + ":L0");
    }
    for (unsigned i = 0; i < shape.pnics; ++i) host.pnics.push_back("nic" + std::to_string(i));
    uint64_t port = 50331649;
    for (unsigned i = 0; i < shape.vms; ++i) {
        Vm vm;
        vm.moid = "moid-" + std::to_string(1000 + i);
        vm.name = VmName(i + 1);
        vm.worldId = 100000 + i;
        vm.worldGroupId = 200000 + i;
        vm.vcpus = shape.vcpusPerVm;
        for (unsigned n = 0; n < shape.vnicsPerVm; ++n) vm.vnicPorts.push_back(port++);
        for (unsigned d = 0; d < shape.disksPerVm; ++d) {
            // Disk ids depend only on d, so every VM carries 8192, 8193 and so on. Disk names use
            // the zero-based VM index, while VmName is one-based.
            vm.disks.push_back(Disk{8192 + d, "vm" + std::to_string(i) + "-disk" + std::to_string(d)});
        }
        // With no LUNs a VM gets none, and the modulo is never taken by zero.
        if (!host.luns.empty()) vm.luns.push_back(host.luns[i % host.luns.size()]);
        host.vms.push_back(vm);
    }
    CompleteValues(host);
    return host;
}

}  // namespace Sim
