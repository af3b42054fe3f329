/*
 * Parses and checks stat requests, typed as a stat followed by one instance text per attribute
 * level, and explains requests that find nothing. ParseRequest validates the words against the
 * stat's attributes. LibraryRequests rewrites each VM-moid/vNIC-port level pair into concrete
 * pairs taken from the simulated host. NoValueReason narrows the host's instance tuples level by
 * level to name the first instance text that matches nothing. Phrase, Noun and WorldHint word
 * those messages.
 */
#include "tools/Requests.h"

#include <cctype>
#include <filesystem>
#include <limits>

#include "tarnstats/KELStats.h"
#include "tools/ToolError.h"

namespace Tool {
namespace {

bool IsDecimal64(const std::string& text) {
    // stoull cannot throw here, because 19 digits always fit in unsigned long long; the value must
    // then be at most LLONG_MAX.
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

const Sim::Vm* VmOwningPort(const Sim::Host& host, const std::string& port) {
    for (const auto& vm : host.vms) {
        for (uint64_t p : vm.vnicPorts) {
            // Ports are compared as decimal text, so "07" never matches port 7. The first VM in
            // host order that owns the port is returned.
            if (std::to_string(p) == port) return &vm;
        }
    }
    return nullptr;
}

std::string Phrase(Sim::LevelKind kind, const std::string& text) {
    switch (kind) {
        case Sim::LevelKind::WorldId: return "VM with world id " + text;
        case Sim::LevelKind::WorldGroupId: return "world group " + text;
        case Sim::LevelKind::VmMoid: return "VM " + text;
        case Sim::LevelKind::VmLun:
        case Sim::LevelKind::HostLun: return "LUN " + text;
        case Sim::LevelKind::DiskHandle: return "virtual disk " + text;
        case Sim::LevelKind::VnicPort: return "vNIC port " + text;
        case Sim::LevelKind::Vcpu: return "vCPU " + text;
        case Sim::LevelKind::Adapter: return "storage adapter " + text;
        case Sim::LevelKind::StoragePath: return "storage path " + text;
        case Sim::LevelKind::Pnic: return "pNIC " + text;
    }
    // Reached only for a value outside the listed kinds, which is then returned bare.
    return text;
}

std::string Noun(Sim::LevelKind kind) {
    switch (kind) {
        case Sim::LevelKind::WorldId:
        case Sim::LevelKind::WorldGroupId:
        case Sim::LevelKind::VmMoid: return "VM";
        case Sim::LevelKind::VmLun:
        case Sim::LevelKind::HostLun: return "LUN";
        case Sim::LevelKind::DiskHandle: return "virtual disk";
        case Sim::LevelKind::VnicPort: return "vNIC";
        case Sim::LevelKind::Vcpu: return "vCPU";
        case Sim::LevelKind::Adapter: return "storage adapter";
        case Sim::LevelKind::StoragePath: return "storage path";
        case Sim::LevelKind::Pnic: return "pNIC";
    }
    return "instance";
}

// A world id given where a world group id is wanted, or the other way round.
std::string WorldHint(const Sim::Host& host, Sim::LevelKind kind, const std::string& text) {
    for (const auto& vm : host.vms) {
        // Checks the first VM in host order whose world id was given where a group is wanted, or
        // whose group was given where a world id is wanted.
        if (kind == Sim::LevelKind::WorldGroupId && std::to_string(vm.worldId) == text) {
            return " (" + text + " is the world id of " + vm.moid + ", whose world group is " +
                   std::to_string(vm.worldGroupId) + ")";
        }
        if (kind == Sim::LevelKind::WorldId && std::to_string(vm.worldGroupId) == text) {
            return " (" + text + " is the world group of " + vm.moid + ", whose world id is " +
                   std::to_string(vm.worldId) + ")";
        }
    }
    return "";
}

}  // namespace

Request ParseRequest(const StatNames& statNames, const std::vector<std::string>& words) {
    Request request;
    // at(0) throws std::out_of_range on an empty word list; Resolve maps the first word to a stat
    // id.
    request.statId = statNames.Resolve(words.at(0));
    const auto& def = statNames.Def(request.statId);
    const std::size_t levels = def.attributes.size();
    request.instances.assign(words.begin() + 1, words.end());
    // With no instance words, every level becomes "*", so a stat alone requests all its instances.
    if (request.instances.empty()) request.instances.assign(levels, "*");
    if (request.instances.size() != levels) {
        std::string takes = levels == 0 ? "takes no instance"
                                        : "takes " + std::to_string(levels) + (levels == 1 ? " instance (" : " instances (") +
                                              JoinNames(statNames.AttributeNames(request.statId)) + ") or none";
        // More words than levels, some of them names of files: a '*' that the shell replaced.
        bool files = false;
        std::error_code ignored;
        // The error_code overload of exists does not throw. A word naming an existing file
        // suggests that the shell expanded an unquoted '*'.
        for (const auto& word : request.instances) files = files || std::filesystem::exists(word, ignored);
        const std::string hint = request.instances.size() > levels && files ? " (quote '*' for the shell)" : "";
        throw UsageError("stat " + std::to_string(request.statId) + " (" + statNames.QualifiedName(request.statId) + ") " +
                         takes + ", got " + std::to_string(request.instances.size()) + hint);
    }
    for (std::size_t i = 0; i < levels; ++i) {
        const auto& attr = def.attributes[i];
        const std::string& text = request.instances[i];
        const std::string where = "instance \"" + text + "\" of attribute \"" + attr.name + "\" of " +
                                  statNames.QualifiedName(request.statId);
        // Integer attributes take numbers, except the VDISK_TO_VSCSI_HANDLE map type, which takes
        // names like string attributes.
        const bool numbered = attr.dataType == StatsRegistry::SR_PARAMTYPE_INT &&
                              attr.idMapType != StatsRegistry::SR_IDMAPTYPE_VDISK_TO_VSCSI_HANDLE;
        if (text.empty()) {
            throw UsageError("empty instance for attribute \"" + attr.name + "\" of " +
                             statNames.QualifiedName(request.statId) + ": expected " +
                             (numbered ? "a decimal number" : "a name") + " or \"*\"");
        }
        // "*" is accepted at every level; name levels accept any non-empty text.
        if (numbered && text != "*" && !IsDecimal64(text)) {
            throw UsageError(where + ": expected a decimal number up to " +
                             std::to_string(std::numeric_limits<long long>::max()) + " or \"*\"");
        }
    }
    return request;
}

std::string RequestText(const StatNames& statNames, const Request& request) {
    std::string out = statNames.QualifiedName(request.statId);
    // Written back as the qualified name followed by each instance, separated by spaces.
    for (const auto& i : request.instances) out += " " + i;
    return out;
}

std::vector<Request> LibraryRequests(const StatNames& statNames, const Sim::Host& host, const Request& request,
                                     std::string* whyNone) {
    // Starts from the request itself. Each VM-moid level followed directly by a vNIC-port level
    // expands the list, and a later pair acts on the already expanded list.
    std::vector<Request> out{request};
    std::string reason;
    const auto& attrs = statNames.Def(request.statId).attributes;
    for (std::size_t i = 0; i + 1 < attrs.size(); ++i) {
        if (!StatsRegistry::KELStats::IsVmMoid(static_cast<unsigned>(attrs[i].idMapType)) ||
            !StatsRegistry::KELStats::IsVnicToPort(static_cast<unsigned>(attrs[i + 1].idMapType))) {
            continue;
        }
        std::vector<Request> expanded;
        for (const auto& r : out) {
            const std::string& moid = r.instances[i];
            const std::string& port = r.instances[i + 1];
            const Sim::Vm* named = nullptr;
            if (moid != "*") {
                for (const auto& vm : host.vms) {
                    if (vm.moid == moid) named = &vm;
                }
                // An unknown moid drops this request and records why.
                if (named == nullptr) {
                    reason = "no VM has the moid " + moid;
                    continue;
                }
            }
            if (port != "*") {
                const Sim::Vm* owner = VmOwningPort(host, port);
                if (owner == nullptr) {
                    reason = "no VM has the vNIC port " + port;
                } else if (named != nullptr && named != owner) {
                    reason = "vNIC port " + port + " belongs to " + owner->moid + ", not to " + moid;
                } else {
                    // A named port keeps the request with its owner's moid filled in, so "* 10"
                    // becomes "vm-1 10" when vm-1 owns port 10. A port owned by a VM other than
                    // the named one drops the request.
                    expanded.push_back(r);
                    expanded.back().instances[i] = owner->moid;
                }
                continue;
            }
            bool any = false;
            // A "*" port becomes one request per port of the named VM, or of every VM when the
            // moid is also "*". vm-1 with ports 10 and 11 plus vm-2 with port 20 turn "* *" into
            // three requests.
            for (const auto& vm : host.vms) {
                if (named != nullptr && named != &vm) continue;
                for (uint64_t p : vm.vnicPorts) {
                    any = true;
                    expanded.push_back(r);
                    expanded.back().instances[i] = vm.moid;
                    expanded.back().instances[i + 1] = std::to_string(p);
                }
            }
            if (!any) reason = named != nullptr ? "VM " + moid + " has no vNIC" : "the host has no VM with a vNIC";
        }
        out = std::move(expanded);
    }
    // reason holds the last failure seen and is reported only when no request is left; otherwise
    // whyNone is not touched.
    if (out.empty() && whyNone != nullptr) *whyNone = reason;
    return out;
}

std::string NoValueReason(const StatNames& statNames, const Sim::Host& host, const Request& request) {
    (void)statNames;
    // kinds and each candidate tuple are indexed by level, and every candidate is read at each
    // index of kinds.
    const std::vector<Sim::LevelKind> kinds = Sim::LevelKinds(request.statId);
    std::vector<std::vector<std::string>> candidates = Sim::StatInstances(host, request.statId);
    if (kinds.empty()) return "";
    // When the host has no instance at all, the last level's noun is named, e.g. "the host has no
    // vNIC".
    if (candidates.empty()) return "the host has no " + Noun(kinds.back());
    std::string context;  // the last level named so far, as a phrase
    for (std::size_t i = 0; i < kinds.size() && i < request.instances.size(); ++i) {
        const std::string& text = request.instances[i];
        // "*" and VM moid levels do not narrow the candidates and do not become context.
        if (text == "*" || kinds[i] == Sim::LevelKind::VmMoid) continue;
        std::vector<std::vector<std::string>> matching;
        for (auto& c : candidates) {
            // Matching tuples are moved out; candidates is replaced by matching below, so the
            // moved-from entries are never read again.
            if (c[i] == text) matching.push_back(std::move(c));
        }
        if (matching.empty()) {
            const std::string hint = WorldHint(host, kinds[i], text);
            // A miss above the last level gives "no <last noun> under <phrase>". At the last
            // level, the missing instance is named under the last matched level, e.g. "no vCPU 3
            // under world group 7". WorldHint adds a note when a world id and a world group were
            // confused.
            if (i + 1 < kinds.size()) return "no " + Noun(kinds.back()) + " under " + Phrase(kinds[i], text) + hint;
            return "no " + Phrase(kinds[i], text) + (context.empty() ? "" : " under " + context) + hint;
        }
        candidates = std::move(matching);
        context = Phrase(kinds[i], text);
    }
    // Every named level matches some instance, so no reason can be given.
    return "";
}

}  // namespace Tool
