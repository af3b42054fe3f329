/*
 * Reads a JSON host description into a Host, checking each member's type, range and uniqueness,
 * and throws HostFileError with source, line, column and JSON pointer at the first problem.
 * ParseHostText makes one Reader, whose Read parses the text, indexes where each member sits, and
 * walks the sections in a fixed order: LUNs before VMs, because a VM's LUNs must name host LUNs.
 * Each stat value is stored under a ValueKey made of the stat id and its instance texts, with its
 * pointer kept for later warnings. CompleteValues then fills in what was not given, and the
 * contradictions it finds become warnings. For out-of-range values and for contradictions, only
 * the earliest warning of each kind is printed, with a count of the rest; LoadHostFile reads a
 * file from disk and hands its text to ParseHostText.
 */
#include "sim/HostFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "tarnstats/KernelRecords.h"
#include "tarnstats/StatCatalogue.h"
#include "SchemaLookup.h"
#include "sim/HostRules.h"
#include "sim/JsonPositions.h"

namespace Sim {
namespace {

using Json = nlohmann::json;

// The largest id accepted, so that every id read as unsigned also fits in an int64_t.
constexpr uint64_t kMaxId = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
constexpr unsigned kMaxVcpus = 256;
constexpr std::size_t kDiskNameBytes = 16;  // the kernel's device name field
constexpr std::size_t kVmNameBytes = 80;    // the longest VM name the management agent keeps

std::string Compose(const std::string& source, std::size_t line, std::size_t column, const std::string& pointer,
                    const std::string& message) {
    if (line == 0) return source + ": " + message;
    std::string out = source + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
    if (!pointer.empty()) out += pointer + ": ";
    return out + message;
}

// Describes a value for error messages. Floats are not printed, because the parser also stores an
// integer too large for 64 bits as a float.
std::string Found(const Json& j) {
    switch (j.type()) {
        case Json::value_t::object: return "an object";
        case Json::value_t::array: return "an array";
        case Json::value_t::string: return "the string " + j.dump();
        case Json::value_t::boolean: return j.get<bool>() ? "true" : "false";
        case Json::value_t::null: return "null";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "the number " + j.dump();
        case Json::value_t::number_float: return "a number that is not a 64-bit integer";
        default: return "something else";
    }
}

// The first warning of a kind in a file (by position) and how many there are.
struct FirstWarning {
    // Counts every call to Note, not only the ones that replace the kept line.
    std::size_t count = 0;
    std::string line;
    // Line and column; pair comparison orders by line first, then column.
    std::pair<std::size_t, std::size_t> at;

    // The first call always records; a later call replaces the kept text only when its place is
    // earlier. The result is the earliest warning in the file, whatever the order of the calls.
    void Note(std::pair<std::size_t, std::size_t> place, const std::string& text) {
        if (count++ == 0 || place < at) {
            at = place;
            line = text;
        }
    }
    // The line for the warnings stream, "" when there was none.
    std::string Report(const std::string& more) const {
        if (count == 0) return "";
        return line + (count > 1 ? " (and " + std::to_string(count - 1) + " more " + more + ")" : "") + "\n";
    }
};

// The objects a value can belong to, with what names its instance levels.
struct Owner {
    // InstanceTexts reads the world and world group ids through this pointer, so it must be set
    // for any stat with those levels.
    const Vm* vm = nullptr;
    std::string name;  // disk device name, LUN, adapter, path or pNIC name
    uint64_t port = 0;
    unsigned vcpu = 0;
};

// Gives one text per instance level of the stat, in the order LevelKinds lists them. For a vCPU
// stat with world and vCPU levels, VM world 1234, vCPU 2, this gives {"1234", "2"}.
std::vector<std::string> InstanceTexts(long statId, const Owner& owner) {
    std::vector<std::string> texts;
    for (LevelKind kind : LevelKinds(statId)) {
        switch (kind) {
            case LevelKind::WorldId: texts.push_back(std::to_string(owner.vm->worldId)); break;
            case LevelKind::WorldGroupId: texts.push_back(std::to_string(owner.vm->worldGroupId)); break;
            case LevelKind::VmMoid: texts.push_back("*"); break;  // no tree level: not part of the key
            case LevelKind::VnicPort: texts.push_back(std::to_string(owner.port)); break;
            case LevelKind::Vcpu: texts.push_back(std::to_string(owner.vcpu)); break;
            default: texts.push_back(owner.name); break;  // LUNs, disks, adapters, paths, pNICs
        }
    }
    return texts;
}

// Stat ids by object type and name; the pair is unique in the catalogue.
std::map<int32_t, std::map<std::string, long>> StatsByObjectType() {
    std::map<int32_t, std::map<std::string, long>> out;
    for (uint32_t id = 0; id < statIdMax; ++id) {
        out[statMetadataTab[id].objectType][statMetadataTab[id].name] = static_cast<long>(id);
    }
    return out;
}

// Keeps the text by reference, so the text must outlive the Reader. Read is meant to be called
// once, because it moves host_ out; Warnings is called after it.
class Reader {
public:
    Reader(const std::string& text, std::string source) : text_(text), source_(std::move(source)) {}

    // Each check fails at the first problem by throwing, so nothing is returned for a file with
    // errors.
    Host Read() {
        Parse();
        const Json& root = doc_;
        Object(root, "");
        Members(root, "", {"version", "host", "vms", "luns", "adapters", "paths", "pnics", "nodeHashes", "motion"});
        const Json& version = Need(root, "", "version");
        // is_number_integer is true for both signed and unsigned parsed integers; floats and other
        // types fail with Found's description.
        if (!version.is_number_integer() || version.get<int64_t>() != kHostFileVersion) {
            Fail("/version", "expected " + std::to_string(kHostFileVersion) + ", found " + Found(version));
        }
        // Host LUNs must be read before the VMs, because ReadVmLuns checks against hostLuns_.
        // Paths must be read before the contradictions, because those use pathPointers_.
        NamedList(root, "luns", StatsRegistry::SR_OBJECTTYPE_HOST_LUN, host_.luns, "LUN");
        NamedList(root, "adapters", StatsRegistry::SR_OBJECTTYPE_STORAGEADAPTER, host_.adapters, "storage adapter");
        NamedList(root, "paths", StatsRegistry::SR_OBJECTTYPE_STORAGEPATH, host_.paths, "storage path");
        NamedList(root, "pnics", StatsRegistry::SR_OBJECTTYPE_PHYSICALNIC, host_.pnics, "pNIC");
        if (const Json* h = Find(root, "host")) {
            Object(*h, "/host");
            Members(*h, "/host", {"values"});
            // An empty Owner is enough here: host stats carry no instance levels that name a VM or
            // a device.
            Values(*h, "/host", StatsRegistry::SR_OBJECTTYPE_HOST, Owner{});
        }
        if (const Json* vms = Find(root, "vms")) {
            Array(*vms, "/vms");
            // The moid, world, group and port maps are members, so each id must be unique across
            // all VMs, not just within one.
            for (std::size_t i = 0; i < vms->size(); ++i) ReadVm((*vms)[i], PointerChild("/vms", i));
        }
        if (const Json* hashes = Find(root, "nodeHashes")) NodeHashes(*hashes);
        if (const Json* motion = Find(root, "motion")) {
            Object(*motion, "/motion");
            Members(*motion, "/motion", {"seed"});
            host_.motionSeed = Id(Need(*motion, "/motion", "seed"), "/motion/seed");
        }
        // Runs only after every given value is in host_.values, so the model builds around all of
        // them.
        CompleteValues(host_);
        // A rule broken by no given value follows from another one (the host model's own limit);
        // a value outside its unit's range has its warning already.
        for (const auto& c : Contradictions(host_)) {
            if (c.value ? outOfRangeKeys_.count(*c.value) != 0 : c.path.empty()) continue;
            // Points the warning at where the value or the storage path name was written in the
            // file.
            const std::string ptr = c.value ? valuePointers_[*c.value] : pathPointers_[c.path];
            Warn(contradictions_, ptr, c.message);
        }
        return std::move(host_);
    }

    // One line for the values outside their unit's range, one for the contradictions.
    std::string Warnings() const {
        return outOfRange_.Report("values outside their unit's range") + contradictions_.Report("contradictions");
    }

private:
    // Warnings are placed at the value, not at its member name.
    void Warn(FirstWarning& kind, const std::string& ptr, const std::string& what) const {
        const TextPosition at = positions_.At(ptr).value;
        kind.Note({at.line, at.column}, Compose(source_, at.line, at.column, ptr, "warning: " + what));
    }

    // "nodeHashes": node number (decimal text) -> the hash the kernel publishes for it, a number
    // or a "0x..." text, or null for a node the kernel does not have.
    void NodeHashes(const Json& hashes) {
        Object(hashes, "/nodeHashes");
        for (const auto& item : hashes.items()) {
            const std::string child = PointerChild("/nodeHashes", item.key());
            const std::string& key = item.key();
            // The limit of at most four digits keeps stoul from overflowing before the range
            // check. Leading zeros pass, so "07" means node 7.
            const bool digits = !key.empty() && key.size() <= 4 && key.find_first_not_of("0123456789") == std::string::npos;
            // The error points at the key, since the key is what is wrong.
            if (!digits || std::stoul(key) >= StatsRegistry::KernelRecords::kNodeHashSlots) {
                Fail(child, "expected a node number from 0 to " + std::to_string(StatsRegistry::KernelRecords::kNodeHashSlots - 1) +
                                ", found \"" + key + "\"",
                     true);
            }
            const Json& v = item.value();
            uint64_t hash = 0;
            if (v.is_number_unsigned()) {
                hash = v.get<uint64_t>();
            } else if (v.is_string() && v.get<std::string>().size() > 2 && v.get<std::string>().size() <= 18 &&
                       v.get<std::string>().compare(0, 2, "0x") == 0 &&
                       v.get<std::string>().find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos) {
                hash = std::stoull(v.get<std::string>().substr(2), nullptr, 16);
            } else if (!v.is_null()) {
                Fail(child, "expected a hash (an unsigned integer or a \"0x\" text of up to 16 hex digits) or null, found " +
                                Found(v));
            }
            host_.nodeHashes[static_cast<unsigned>(std::stoul(key))] = hash;
        }
    }

    // Notes a value outside the range of its stat's unit (a percentage outside 0 to 100, any
    // other unit below 0 or above the host model's limit).
    void CheckRange(long stat, int64_t value, const std::string& ptr, const ValueKey& key) {
        const int32_t unit = statMetadataTab[stat].unit;
        std::string what;
        if (unit == StatsRegistry::SR_UNIT_PERCENT && (value < 0 || value > 100)) {
            what = std::to_string(value) + " percent is outside 0 to 100";
        } else if (unit != StatsRegistry::SR_UNIT_PERCENT && value < 0) {
            what = std::to_string(value) + " " + detail::SchemaEnumText("SRStatUnit", unit) + " is below 0";
        } else if (unit != StatsRegistry::SR_UNIT_PERCENT && value > kModelLimit) {
            what = std::to_string(value) + " " + detail::SchemaEnumText("SRStatUnit", unit) + " is above the host model's limit of " +
                   std::to_string(kModelLimit);
        }
        if (what.empty()) return;
        Warn(outOfRange_, ptr, what);
        outOfRangeKeys_.insert(key);
    }

    // Two passes: the library parse finds syntax errors, then IndexJsonPositions maps each pointer
    // to its line and column for later messages.
    void Parse() {
        try {
            doc_ = Json::parse(text_);
        } catch (const Json::parse_error& e) {
            // The parser counts bytes from 1, so subtracting 1 gives the offset of the last byte
            // read; an error before any byte was read maps to offset 0.
            const TextPosition at = PositionOf(text_, e.byte > 0 ? e.byte - 1 : 0);
            throw HostFileError(source_, at.line, at.column, "", SyntaxMessage(e.what()));
        }
        try {
            positions_ = IndexJsonPositions(text_);
        } catch (const JsonPositionError& e) {
            throw HostFileError(source_, e.Where().line, e.Where().column, e.Pointer(), e.what());
        }
    }

    // The parser's message without its prefix, its position and the raw bytes it last read.
    static std::string SyntaxMessage(std::string what) {
        const std::string marker = "syntax error while parsing ";
        auto at = what.find(marker);
        if (at != std::string::npos) what = what.substr(at);
        const auto dash = what.find(" - ");
        if (dash != std::string::npos) what.replace(dash, 3, ": ");
        const auto lastRead = what.find("; last read: '");
        if (lastRead != std::string::npos) {
            const auto expected = what.find("'; expected ", lastRead);
            // Erases up to and including the closing quote, keeping "; expected ...". When no such
            // text follows, it erases to the end.
            what.erase(lastRead, expected == std::string::npos ? std::string::npos : expected + 1 - lastRead);
        }
        return what;
    }

    // With atKey set, the position is that of the member name rather than its value; this is used
    // for unknown or malformed keys.
    [[noreturn]] void Fail(const std::string& pointer, const std::string& message, bool atKey = false) const {
        const JsonPlace place = positions_.At(pointer);
        const TextPosition at = atKey ? place.key : place.value;
        throw HostFileError(source_, at.line, at.column, pointer, message);
    }

    void Object(const Json& j, const std::string& ptr) const {
        if (!j.is_object()) Fail(ptr, "expected an object, found " + Found(j));
    }
    void Array(const Json& j, const std::string& ptr) const {
        if (!j.is_array()) Fail(ptr, "expected an array, found " + Found(j));
    }

    // Every member of `obj` is one of `allowed` or "comment" (a string, ignored).
    void Members(const Json& obj, const std::string& ptr, std::initializer_list<const char*> allowed) const {
        for (const auto& item : obj.items()) {
            const std::string child = PointerChild(ptr, item.key());
            if (item.key() == "comment") {
                if (!item.value().is_string()) Fail(child, "expected a string, found " + Found(item.value()));
                continue;
            }
            bool known = false;
            std::string list;
            for (const char* name : allowed) {
                known = known || item.key() == name;
                list += std::string(list.empty() ? "" : ", ") + name;
            }
            if (!known) Fail(child, "unknown member \"" + item.key() + "\"; expected one of: " + list + ", comment", true);
        }
    }

    // The pointer refers into doc_ and stays valid while doc_ is unchanged.
    static const Json* Find(const Json& obj, const char* name) {
        auto it = obj.find(name);
        return it == obj.end() ? nullptr : &*it;
    }
    // A missing member has no position of its own, so the failure points at the object that lacks
    // it.
    const Json& Need(const Json& obj, const std::string& ptr, const char* name) const {
        const Json* j = Find(obj, name);
        if (j == nullptr) Fail(ptr, std::string("missing member \"") + name + "\"");
        return *j;
    }

    // The parser stores non-negative integers as unsigned, so negative numbers, floats and
    // non-numbers all fail the first test. Values above INT64_MAX fail the second.
    uint64_t Id(const Json& j, const std::string& ptr) const {
        if (!j.is_number_unsigned() || j.get<uint64_t>() > kMaxId) {
            Fail(ptr, "expected an integer from 0 to " + std::to_string(kMaxId) + ", found " + Found(j));
        }
        return j.get<uint64_t>();
    }

    // A maxBytes of 0 means no length limit. The limit counts bytes, so a multi-byte UTF-8
    // character counts for each of its bytes. "*" is refused because that text stands for every
    // instance in a key.
    std::string Name(const Json& j, const std::string& ptr, std::size_t maxBytes = 0) const {
        if (!j.is_string()) Fail(ptr, "expected a name (a string), found " + Found(j));
        const std::string name = j.get<std::string>();
        if (name.empty()) Fail(ptr, "expected a name, found an empty string");
        if (name == "*") Fail(ptr, "expected a name, found \"*\", which stands for every instance");
        for (unsigned char c : name) {
            if (c < 0x20 || c == 0x7f) Fail(ptr, "expected a name without control characters, found " + Found(j));
        }
        if (maxBytes != 0 && name.size() > maxBytes) {
            Fail(ptr, "expected a name of at most " + std::to_string(maxBytes) + " bytes, found " +
                          std::to_string(name.size()) + " bytes");
        }
        return name;
    }

    // Records `key` in `seen`; a second use of it fails at `ptr`.
    void Unique(std::map<std::string, std::string>& seen, const std::string& key, const std::string& ptr,
                const std::string& what) const {
        auto [it, fresh] = seen.emplace(key, ptr);
        if (!fresh) Fail(ptr, what + " " + key + " is already used at " + it->second);
    }

    // The "values" member of `obj`: stat name -> 64-bit integer, for stats of `objectType`.
    void Values(const Json& obj, const std::string& ptr, int32_t objectType, const Owner& owner) {
        const Json* values = Find(obj, "values");
        if (values == nullptr) return;
        const std::string vptr = ptr + "/values";
        Object(*values, vptr);
        const auto& stats = statsByType_[objectType];
        for (const auto& item : values->items()) {
            const std::string child = PointerChild(vptr, item.key());
            auto stat = stats.find(item.key());
            if (stat == stats.end()) {
                std::string names;
                for (const auto& s : stats) names += (names.empty() ? "" : ", ") + s.first;
                // Fails at the key, listing every stat name valid for this object type.
                Fail(child, "no stat of object type " + detail::SchemaEnumText("SRStatObjectType", objectType) + " is named \"" + item.key() +
                                "\"; expected one of: " + names,
                     true);
            }
            const Json& v = item.value();
            // Signed integers always fit. Unsigned ones fit only up to INT64_MAX, so that
            // get<int64_t> below keeps the value.
            const bool fits = v.is_number_integer() && (!v.is_number_unsigned() || v.get<uint64_t>() <= kMaxId);
            if (!fits) {
                Fail(child, "expected an integer from " + std::to_string(std::numeric_limits<int64_t>::min()) + " to " +
                                std::to_string(std::numeric_limits<int64_t>::max()) + ", found " + Found(v));
            }
            const ValueKey key(stat->second, InstanceTexts(stat->second, owner));
            // An out-of-range value is still stored; it only draws a warning.
            CheckRange(stat->second, v.get<int64_t>(), child, key);
            host_.values[key] = v.get<int64_t>();
            // The pointer lets contradictions found later point at this value.
            valuePointers_[key] = child;
        }
    }

    // A list of named objects: each a name, or {"name": ..., "values": {...}}.
    std::vector<std::pair<std::string, std::string>> Named(const Json& list, const std::string& ptr, const char* what,
                                                           std::map<std::string, std::string>& seen) const {
        Array(list, ptr);
        std::vector<std::pair<std::string, std::string>> out;  // name, pointer of the element
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string eptr = PointerChild(ptr, i);
            const Json& e = list[i];
            std::string name;
            if (e.is_object()) {
                Members(e, eptr, {"name", "values"});
                name = Name(Need(e, eptr, "name"), eptr + "/name");
                Unique(seen, "\"" + name + "\"", eptr + "/name", what);
            } else if (e.is_string()) {
                name = Name(e, eptr);
                Unique(seen, "\"" + name + "\"", eptr, what);
            } else {
                Fail(eptr, std::string("expected a ") + what + " name or an object with \"name\", found " + Found(e));
            }
            out.emplace_back(name, eptr);
        }
        return out;
    }

    // A missing list gives no names. Only object elements can carry values.
    void NamedList(const Json& root, const char* member, int32_t objectType, std::vector<std::string>& names,
                   const char* what) {
        const Json* list = Find(root, member);
        if (list == nullptr) return;
        std::map<std::string, std::string> seen;
        const std::string ptr = std::string("/") + member;
        for (const auto& [name, eptr] : Named(*list, ptr, what, seen)) {
            names.push_back(name);
            Owner owner;
            owner.name = name;
            // The pointer is the same for both element forms, so this finds the string or the
            // object.
            const Json& e = doc_.at(Json::json_pointer(eptr));
            if (e.is_object()) Values(e, eptr, objectType, owner);
            if (objectType == StatsRegistry::SR_OBJECTTYPE_HOST_LUN) hostLuns_.insert(name);
            // For an object element, the path's pointer is its "name" member, so path
            // contradictions point at the name.
            if (objectType == StatsRegistry::SR_OBJECTTYPE_STORAGEPATH) pathPointers_[name] = e.is_object() ? eptr + "/name" : eptr;
        }
    }

    // Two forms: a count from 1 to 256, with no per-vCPU values, or an array of objects whose
    // positions are the vCPU indexes. For example, "vcpus": 4 and an array of four empty objects
    // both give 4 vCPUs.
    void ReadVcpus(const Json& vmJson, const std::string& ptr, Vm& vm) {
        const Json* vcpus = Find(vmJson, "vcpus");
        if (vcpus == nullptr) return;  // one vCPU
        const std::string cptr = ptr + "/vcpus";
        const std::string expected =
            "expected a vCPU count from 1 to " + std::to_string(kMaxVcpus) + " or an array of 1 to " +
            std::to_string(kMaxVcpus) + " vCPU objects, found ";
        if (vcpus->is_number_unsigned() && vcpus->get<uint64_t>() >= 1 && vcpus->get<uint64_t>() <= kMaxVcpus) {
            vm.vcpus = static_cast<unsigned>(vcpus->get<uint64_t>());
            return;
        }
        // A number out of range (0 or 300), an empty array or one of more than 256 elements all
        // fail here.
        if (!vcpus->is_array() || vcpus->empty() || vcpus->size() > kMaxVcpus) Fail(cptr, expected + Found(*vcpus));
        vm.vcpus = static_cast<unsigned>(vcpus->size());
        for (std::size_t c = 0; c < vcpus->size(); ++c) {
            const std::string eptr = PointerChild(cptr, c);
            Object((*vcpus)[c], eptr);
            Members((*vcpus)[c], eptr, {"values"});
            Owner owner;
            owner.vm = &vm;
            owner.vcpu = static_cast<unsigned>(c);
            Values((*vcpus)[c], eptr, StatsRegistry::SR_OBJECTTYPE_VIRTUALCPU, owner);
        }
    }

    // Port ids go into ports_, a member map, so each port must be unique across every VM. The
    // bare-number form carries no values.
    void ReadVnics(const Json& vmJson, const std::string& ptr, Vm& vm) {
        const Json* vnics = Find(vmJson, "vnics");
        if (vnics == nullptr) return;
        const std::string nptr = ptr + "/vnics";
        Array(*vnics, nptr);
        for (std::size_t n = 0; n < vnics->size(); ++n) {
            const std::string eptr = PointerChild(nptr, n);
            const Json& e = (*vnics)[n];
            Owner owner;
            owner.vm = &vm;
            if (e.is_object()) {
                Members(e, eptr, {"port", "values"});
                owner.port = Id(Need(e, eptr, "port"), eptr + "/port");
                Unique(ports_, std::to_string(owner.port), eptr + "/port", "vNIC port id");
                Values(e, eptr, StatsRegistry::SR_OBJECTTYPE_VIRTUALNIC, owner);
            } else if (e.is_number_unsigned()) {
                owner.port = Id(e, eptr);
                Unique(ports_, std::to_string(owner.port), eptr, "vNIC port id");
            } else {
                Fail(eptr, "expected a vNIC port id or an object with \"port\", found " + Found(e));
            }
            vm.vnicPorts.push_back(owner.port);
        }
    }

    // The handle and name maps are local, so both must be unique only within this VM. Names are
    // limited to the kernel's 16-byte device name.
    void ReadDisks(const Json& vmJson, const std::string& ptr, Vm& vm) {
        const Json* disks = Find(vmJson, "disks");
        if (disks == nullptr) return;
        const std::string dptr = ptr + "/disks";
        Array(*disks, dptr);
        std::map<std::string, std::string> handles, names;
        for (std::size_t d = 0; d < disks->size(); ++d) {
            const std::string eptr = PointerChild(dptr, d);
            const Json& e = (*disks)[d];
            Object(e, eptr);
            Members(e, eptr, {"handle", "name", "values"});
            Disk disk;
            disk.handle = Id(Need(e, eptr, "handle"), eptr + "/handle");
            Unique(handles, std::to_string(disk.handle), eptr + "/handle", "vSCSI handle");
            disk.name = Name(Need(e, eptr, "name"), eptr + "/name", kDiskNameBytes);
            Unique(names, "\"" + disk.name + "\"", eptr + "/name", "disk name");
            Owner owner;
            owner.vm = &vm;
            owner.name = disk.name;
            Values(e, eptr, StatsRegistry::SR_OBJECTTYPE_VIRTUALDISK, owner);
            vm.disks.push_back(disk);
        }
    }

    // Every name must already be in hostLuns_, which Read fills from /luns before any VM is read.
    // Duplicates are caught only within this VM's list.
    void ReadVmLuns(const Json& vmJson, const std::string& ptr, Vm& vm) {
        const Json* luns = Find(vmJson, "luns");
        if (luns == nullptr) return;
        std::map<std::string, std::string> seen;
        for (const auto& [name, eptr] : Named(*luns, ptr + "/luns", "LUN", seen)) {
            if (hostLuns_.count(name) == 0) {
                Fail(eptr, "expected the name of a LUN listed under /luns, found \"" + name + "\"");
            }
            vm.luns.push_back(name);
            Owner owner;
            owner.vm = &vm;
            owner.name = name;
            const Json& e = doc_.at(Json::json_pointer(eptr));
            if (e.is_object()) Values(e, eptr, StatsRegistry::SR_OBJECTTYPE_VM_LUN, owner);
        }
    }

    // The moid, world id and world group id must each be unique across the host; the display name
    // is optional and limited to 80 bytes.
    void ReadVm(const Json& j, const std::string& ptr) {
        Object(j, ptr);
        Members(j, ptr, {"moid", "name", "worldId", "worldGroupId", "vcpus", "vnics", "disks", "luns", "values"});
        Vm vm;
        vm.moid = Name(Need(j, ptr, "moid"), ptr + "/moid");
        Unique(moids_, "\"" + vm.moid + "\"", ptr + "/moid", "VM moid");
        if (const Json* name = Find(j, "name")) vm.name = Name(*name, ptr + "/name", kVmNameBytes);
        vm.worldId = Id(Need(j, ptr, "worldId"), ptr + "/worldId");
        Unique(worlds_, std::to_string(vm.worldId), ptr + "/worldId", "world id");
        vm.worldGroupId = Id(Need(j, ptr, "worldGroupId"), ptr + "/worldGroupId");
        Unique(groups_, std::to_string(vm.worldGroupId), ptr + "/worldGroupId", "world group id");
        // The children's Owners point at the local vm, and InstanceTexts reads its ids only during
        // these calls. So the worldId and worldGroupId must be set first, and the move into
        // host_.vms must come last.
        ReadVcpus(j, ptr, vm);
        ReadVnics(j, ptr, vm);
        ReadDisks(j, ptr, vm);
        ReadVmLuns(j, ptr, vm);
        Owner owner;
        owner.vm = &vm;
        Values(j, ptr, StatsRegistry::SR_OBJECTTYPE_VIRTUALMACHINE, owner);
        host_.vms.push_back(std::move(vm));
    }

    // Refers to the caller's text; it is not copied.
    const std::string& text_;
    const std::string source_;
    Json doc_;
    JsonPositions positions_;
    // Built once for each Reader from the whole stat catalogue.
    std::map<int32_t, std::map<std::string, long>> statsByType_ = StatsByObjectType();
    std::set<std::string> hostLuns_;
    // Each maps an id, or a quoted moid, to the pointer of its first use, for duplicate messages.
    std::map<std::string, std::string> moids_, worlds_, groups_, ports_;
    Host host_;
    std::map<ValueKey, std::string> valuePointers_;
    std::map<std::string, std::string> pathPointers_;
    // Keys of values that already have a range warning, so that no contradiction warning is added
    // for them.
    std::set<ValueKey> outOfRangeKeys_;
    FirstWarning outOfRange_, contradictions_;
};

}  // namespace

// Keeps the parts separately as well as the composed what() text.
HostFileError::HostFileError(std::string source, std::size_t line, std::size_t column, std::string pointer,
                             std::string message)
    : std::runtime_error(Compose(source, line, column, pointer, message)),
      source_(std::move(source)),
      line_(line),
      column_(column),
      pointer_(std::move(pointer)),
      message_(std::move(message)) {}

// Warnings are written only after Read returns; a thrown HostFileError leaves the stream
// untouched.
Host ParseHostText(const std::string& text, const std::string& source, std::ostream& warnings) {
    Reader reader(text, source);
    Host host = reader.Read();
    warnings << reader.Warnings();
    return host;
}

Host LoadHostFile(const std::string& path, std::ostream& warnings) {
    std::error_code ec;
    // Checked first, so that a directory gets its own message. A failed check (ec set) returns
    // false and leaves any error to the open below.
    if (std::filesystem::is_directory(path, ec)) throw HostFileError(path, 0, 0, "", "cannot read the file: it is a directory");
    std::ifstream in(path, std::ios::binary);
    // errno is read straight after the failed open, so it still describes that failure.
    if (!in) throw HostFileError(path, 0, 0, "", std::string("cannot open the file: ") + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    // Only a stream error counts here; an empty file reads as empty text and fails later in the
    // JSON parse.
    if (in.bad()) throw HostFileError(path, 0, 0, "", "cannot read the file");
    return ParseHostText(text.str(), path, warnings);
}

}  // namespace Sim
