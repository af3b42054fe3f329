// `tarnstats vms`: the host's VMs with every identity the kernel and the agent give them.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <vector>

#include "client/HostSource.h"
#include "tools/Command.h"
#include "tools/TextTable.h"
#include "tools/ToolError.h"

namespace Tool {

namespace {

// One VM as the kernel lists it: its vCPUs (over its worlds) and its virtual disks' device names.
struct VmRow {
    // Points into the HostObjects the rows were built from, which must outlive the row.
    const Client::Vm* vm;
    std::size_t vcpus = 0;
    std::vector<std::string> disks;
};

// Builds one row per VM, in host.vms order, scanning every world and world group for each VM.
std::vector<VmRow> Rows(const Client::HostObjects& host) {
    std::vector<VmRow> rows;
    for (const auto& vm : host.vms) {
        VmRow row{&vm, 0, {}};
        for (const auto& w : host.worlds) {
            // Each world counts its vCPUs once for every time its id appears in the VM's world
            // ids.
            for (uint64_t id : vm.worldIds) row.vcpus += w.id == id ? w.vcpus.size() : 0;
        }
        // Every world group with the VM's world group id contributes its disks, in the host's
        // order.
        for (const auto& g : host.worldGroups) {
            if (g.id != vm.worldGroupId) continue;
            for (const auto& d : g.disks) row.disks.push_back(d.name);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

template <typename T>
std::string Joined(const std::vector<T>& items) {
    std::string text;
    for (const auto& item : items) {
        if (!text.empty()) text += ",";
        if constexpr (std::is_same_v<T, std::string>) {
            text += item;
        } else {
            text += std::to_string(item);
        }
    }
    // Items are joined by a comma without blanks, and an empty list is written as "-" so the cell
    // is never blank.
    return text.empty() ? "-" : text;
}

int RunVms(Context& c, const FormatOptions& options) {
    std::string refusal;
    const Client::HostObjects host = c.host->Objects(refusal);
    // A refusal from the host source ends the command as bad input (exit 2).
    if (!refusal.empty()) throw UsageError(refusal);
    const std::vector<VmRow> rows = Rows(host);
    const Format format = options.Of();
    // JSON writes an empty name as null and ignores the no-header option.
    if (format == Format::Json) {
        nlohmann::ordered_json vms = nlohmann::ordered_json::array();
        for (const auto& r : rows) {
            vms.push_back({{"moid", r.vm->moid},
                           {"name", r.vm->name.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(r.vm->name)},
                           {"worldIds", r.vm->worldIds},
                           {"worldGroupId", r.vm->worldGroupId},
                           {"vcpus", r.vcpus},
                           {"virtualDisks", r.disks},
                           {"vnicPorts", r.vm->vnicPorts}});
        }
        c.out << nlohmann::ordered_json{{"vms", vms}}.dump(2) << '\n';
        return kExitOk;
    }
    TextTable table({"moid", "name", "world ids", "world group id", "vCPUs", "virtual disks", "vNIC ports"});
    // Columns 3 and 4 are the world group id and the vCPU count.
    table.AlignRight(3);
    table.AlignRight(4);
    for (const auto& r : rows) {
        // World ids, disks and vNIC ports each become one comma-joined cell.
        table.Add({r.vm->moid, r.vm->name.empty() ? "-" : r.vm->name, Joined(r.vm->worldIds),
                   std::to_string(r.vm->worldGroupId), std::to_string(r.vcpus), Joined(r.disks), Joined(r.vm->vnicPorts)});
    }
    if (format == Format::Csv) {
        table.PrintCsv(c.out, !options.noHeader);
    } else {
        table.Print(c.out, !options.noHeader);
    }
    return kExitOk;
}

Runner BindVms(CLI::App& vms) {
    // The runner holds the shared_ptr, so the options it reads stay alive after BindVms returns.
    auto o = std::make_shared<FormatOptions>();
    AddFormatOptions(vms, *o);
    vms.footer(
        "One row per VM: its managed object id, its name (\"-\" when the host knows none), the world ids of\n"
        "its vCPU and VM stats, the world group id of its virtual disk and VM network stats, its vCPUs,\n"
        "its virtual disks' device names and its vNIC ports (of its vNIC stats).");
    return [o](Context& c) { return RunVms(c, *o); };
}

}  // namespace

const Command kVmsCommand{"vms", "List the host's VMs: moid, name, world ids, world group id, vCPUs, virtual disks, vNIC ports",
                          true, false, BindVms};

}  // namespace Tool
