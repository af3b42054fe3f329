/*
 * Turns the words of `tarnstats get` into a checked Request, expands it into the requests the
 * library is asked, and explains an empty answer. ParseRequest checks the instance count and
 * strips leading zeros from integer instances. LibraryRequests rewrites each adjacent VM-then-port
 * pair of levels from the host's VMs and ports, keeping the last failure as the reason.
 * NoValueReason narrows the host's instance tuples level by level and words the first named
 * instance that none of them holds; Phrase, Noun and WorldHint supply the wording.
 */
#include "client/Requests.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>

#include "client/UsageError.h"

namespace Client {
namespace {

bool IsDecimal64(const std::string& text) {
    // The cap of 19 digits keeps stoull from overflowing, since every 19-digit number is below
    // 2^64. The value must still fit a signed 64-bit number, so 9223372036854775808 is rejected.
    if (text.empty() || text.size() > 19) return false;
    for (unsigned char c : text) {
        if (!std::isdigit(c)) return false;
    }
    return std::stoull(text) <= static_cast<unsigned long long>(std::numeric_limits<long long>::max());
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// The port a decimal text names, when the kernel lists it.
bool ListedPort(const HostObjects& host, const std::string& text, uint64_t& port) {
    for (uint64_t p : host.vnicPorts) {
        // Texts are compared as written, so "050" does not match port 50.
        if (std::to_string(p) == text) {
            port = p;
            return true;
        }
    }
    return false;
}

std::string Phrase(LevelKind kind, const std::string& text) {
    switch (kind) {
        case LevelKind::WorldId: return "VM with world id " + text;
        case LevelKind::WorldGroupId: return "world group " + text;
        case LevelKind::VmMoid: return "VM " + text;
        case LevelKind::VmLun:
        case LevelKind::HostLun: return "LUN " + text;
        case LevelKind::DiskHandle: return "virtual disk " + text;
        case LevelKind::VnicPort: return "vNIC port " + text;
        case LevelKind::Vcpu: return "vCPU " + text;
        case LevelKind::Adapter: return "storage adapter " + text;
        case LevelKind::StoragePath: return "storage path " + text;
        case LevelKind::Pnic: return "pNIC " + text;
    }
    return text;
}

std::string Noun(LevelKind kind) {
    switch (kind) {
        case LevelKind::WorldId:
        case LevelKind::WorldGroupId:
        case LevelKind::VmMoid: return "VM";
        case LevelKind::VmLun:
        case LevelKind::HostLun: return "LUN";
        case LevelKind::DiskHandle: return "virtual disk";
        case LevelKind::VnicPort: return "vNIC";
        case LevelKind::Vcpu: return "vCPU";
        case LevelKind::Adapter: return "storage adapter";
        case LevelKind::StoragePath: return "storage path";
        case LevelKind::Pnic: return "pNIC";
    }
    return "instance";
}

// A world id given where a world group id is wanted, or the other way round.
std::string WorldHint(const HostObjects& host, LevelKind kind, const std::string& text) {
    for (const auto& vm : host.vms) {
        // Only VMs with at least one world id are checked, and the first VM that matches gives the
        // hint, e.g. " (1001 is the world id of moid-101, whose world group is 2001)".
        for (uint64_t world : vm.worldIds) {
            if (kind == LevelKind::WorldGroupId && std::to_string(world) == text) {
                return " (" + text + " is the world id of " + vm.moid + ", whose world group is " +
                       std::to_string(vm.worldGroupId) + ")";
            }
            if (kind == LevelKind::WorldId && std::to_string(vm.worldGroupId) == text) {
                return " (" + text + " is the world group of " + vm.moid + ", whose world id is " + std::to_string(world) + ")";
            }
        }
    }
    return "";
}

}  // namespace

Request ParseRequest(const StatNames& statNames, const std::vector<std::string>& words) {
    Request request;
    // words.at(0) throws std::out_of_range on an empty list.
    request.statId = statNames.Resolve(words.at(0));
    const auto& def = statNames.Def(request.statId);
    const std::size_t levels = def.attributes.size();
    request.instances.assign(words.begin() + 1, words.end());
    // No instance words means "*" on every level, so the count check below passes.
    if (request.instances.empty()) request.instances.assign(levels, "*");
    if (request.instances.size() != levels) {
        std::string takes = levels == 0 ? "takes no instance"
                                        : "takes " + std::to_string(levels) + (levels == 1 ? " instance (" : " instances (") +
                                              JoinNames(statNames.AttributeNames(request.statId)) + ") or none";
        // More words than levels, some of them names of files: a '*' that the shell replaced.
        bool files = false;
        // The error_code overload does not throw; a word it cannot check counts as no file.
        std::error_code ignored;
        for (const auto& word : request.instances) files = files || std::filesystem::exists(word, ignored);
        // A two-level stat typed as `stat *`, in a directory of three files, arrives as three
        // words that are file names, and so gets the hint.
        const std::string hint = request.instances.size() > levels && files ? " (quote '*' for the shell)" : "";
        throw UsageError("stat " + std::to_string(request.statId) + " (" + statNames.QualifiedName(request.statId) + ") " +
                         takes + ", got " + std::to_string(request.instances.size()) + hint);
    }
    for (std::size_t i = 0; i < levels; ++i) {
        const auto& attr = def.attributes[i];
        const std::string& text = request.instances[i];
        const std::string where = "instance \"" + text + "\" of attribute \"" + attr.name + "\" of " +
                                  statNames.QualifiedName(request.statId);
        // An int level takes a number, except the virtual disk level, which takes a device name.
        const bool numbered = attr.dataType == StatsRegistry::SR_PARAMTYPE_INT &&
                              attr.idMapType != StatsRegistry::SR_IDMAPTYPE_VDISK_TO_VSCSI_HANDLE;
        if (text.empty()) {
            throw UsageError("empty instance for attribute \"" + attr.name + "\" of " +
                             statNames.QualifiedName(request.statId) + ": expected " +
                             (numbered ? "a decimal number" : "a name") + " or \"*\"");
        }
        if (numbered && text != "*") {
            // Leading zeros name the same number: 01001 is 1001, for the library as for the output.
            const std::size_t digits = text.find_first_not_of('0');
            // "000" keeps one zero and "0001001" becomes "1001". Signs and other characters get
            // through this step but fail IsDecimal64 below.
            const std::string number = digits == std::string::npos ? "0" : text.substr(digits);
            if (!IsDecimal64(number)) {
                throw UsageError(where + ": expected a decimal number up to " +
                                 std::to_string(std::numeric_limits<long long>::max()) + " or \"*\"");
            }
            request.instances[i] = number;
        }
    }
    return request;
}

std::string RequestText(const StatNames& statNames, const Request& request) {
    std::string out = statNames.QualifiedName(request.statId);
    for (const auto& i : request.instances) out += " " + i;
    return out;
}

std::vector<Request> LibraryRequests(const StatNames& statNames, const HostObjects& host, const Request& request,
                                     std::string* whyNone) {
    // Each VM-then-port pair replaces `out` with its expansion, so several pairs multiply out.
    // Once a pass yields nothing, later passes have nothing to expand.
    std::vector<Request> out{request};
    // Holds the last failure seen. It is reported only when no request at all survives, so a
    // failing request next to one that succeeds is not reported.
    std::string reason;
    const auto& attrs = statNames.Def(request.statId).attributes;
    for (std::size_t i = 0; i + 1 < attrs.size(); ++i) {
        if (!IsVmBeforePort(static_cast<unsigned>(attrs[i].idMapType), static_cast<unsigned>(attrs[i + 1].idMapType))) continue;
        std::vector<Request> expanded;
        // An estimate: one request per listed port for each request so far.
        expanded.reserve(out.size() * host.vnicPorts.size());
        // Copies `r` with the VM at level i and the port at level i + 1; every other level keeps
        // its text.
        auto add = [&](const Request& r, const std::string& moid, uint64_t port) {
            Request& e = expanded.emplace_back();
            e.statId = r.statId;
            e.instances.reserve(r.instances.size());
            for (std::size_t j = 0; j < r.instances.size(); ++j) {
                if (j == i) e.instances.push_back(moid);
                else if (j == i + 1) e.instances.push_back(std::to_string(port));
                else e.instances.push_back(r.instances[j]);
            }
        };
        for (const auto& r : out) {
            const std::string& moid = r.instances[i];
            const std::string& portText = r.instances[i + 1];
            const Vm* named = nullptr;
            if (moid != "*") {
                for (const auto& vm : host.vms) {
                    if (vm.moid == moid) named = &vm;
                }
                if (named == nullptr) {
                    reason = "no VM has the moid " + moid;
                    continue;
                }
            }
            if (portText != "*") {
                uint64_t port = 0;
                // A port the kernel does not list fails, even if a VM claims it.
                if (!ListedPort(host, portText, port)) {
                    reason = "no VM has the vNIC port " + portText;
                    continue;
                }
                const Vm* owner = VmOwningPort(host, port);
                // A named VM must own the port. A port no VM owns fails for a named VM ("belongs
                // to no known VM"), but is asked with an empty VM under "*".
                if (named != nullptr && named != owner) {
                    reason = "vNIC port " + portText + " belongs to " + (owner != nullptr ? owner->moid : "no known VM") +
                             ", not to " + moid;
                } else {
                    add(r, owner != nullptr ? owner->moid : "", port);
                }
                continue;
            }
            bool any = false;
            // Example: vm-1 has ports 10 and 11, vm-2 has port 12, and the kernel lists 10 to 13.
            // "* *" gives (vm-1, 10), (vm-1, 11), (vm-2, 12), then ("", 13) from the loop below;
            // "vm-2 *" gives only (vm-2, 12).
            for (const auto& vm : host.vms) {
                if (named != nullptr && named != &vm) continue;
                for (uint64_t p : vm.vnicPorts) {
                    any = true;
                    add(r, vm.moid, p);
                }
            }
            // Ports no VM is known to own: asked with an empty VM, never credited to one.
            if (named == nullptr) {
                std::vector<uint64_t> owned;
                for (const auto& vm : host.vms) owned.insert(owned.end(), vm.vnicPorts.begin(), vm.vnicPorts.end());
                // Sorted so that each listed port can be looked up by binary search.
                std::sort(owned.begin(), owned.end());
                for (uint64_t p : host.vnicPorts) {
                    if (std::binary_search(owned.begin(), owned.end(), p)) continue;
                    any = true;
                    add(r, "", p);
                }
            }
            if (!any) reason = named != nullptr ? "VM " + moid + " has no vNIC" : "the host has no VM with a vNIC";
        }
        out = std::move(expanded);
    }
    if (out.empty() && whyNone != nullptr) *whyNone = reason;
    return out;
}

std::string NoValueReason(const StatNames& statNames, const HostObjects& host, const Request& request) {
    (void)statNames;
    const std::vector<LevelKind> kinds = LevelKinds(request.statId);
    // Each candidate is one instance tuple of the stat on the host, compared level by level as
    // c[i] against the request's instance i.
    std::vector<std::vector<std::string>> candidates = StatInstances(host, request.statId);
    if (kinds.empty()) return "";
    if (candidates.empty()) return "the host has no " + Noun(kinds.back());
    std::string context;  // the last level named so far, as a phrase
    for (std::size_t i = 0; i < kinds.size() && i < request.instances.size(); ++i) {
        const std::string& text = request.instances[i];
        // "*" matches every candidate. A VM moid is not checked here; LibraryRequests words a moid
        // the host lacks.
        if (text == "*" || kinds[i] == LevelKind::VmMoid) continue;
        std::vector<std::vector<std::string>> matching;
        for (auto& c : candidates) {
            if (c[i] == text) matching.push_back(std::move(c));
        }
        if (matching.empty()) {
            const std::string hint = WorldHint(host, kinds[i], text);
            // When deeper levels follow, the failing level becomes the scope. With a world group
            // level and then a virtual disk level, "2002 *" gives "no virtual disk under world
            // group 2002". On the last level the message reads "no virtual disk d1 under world
            // group 2001".
            if (i + 1 < kinds.size()) return "no " + Noun(kinds.back()) + " under " + Phrase(kinds[i], text) + hint;
            return "no " + Phrase(kinds[i], text) + (context.empty() ? "" : " under " + context) + hint;
        }
        candidates = std::move(matching);
        context = Phrase(kinds[i], text);
    }
    return "";
}

}  // namespace Client
