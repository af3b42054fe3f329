/*
 * Turns the agent's inventory JSON into Vm records. Any malformed input is rejected with a single
 * InventoryError whose text names the source and the place where reading failed. Reader checks
 * each member's type. ParseInventory checks the top-level shape, then rejects any moid, world
 * group, world or vNIC port that two entries share. LoadInventory reads the whole file and passes
 * its text on with the path as the source.
 */
#include "client/Inventory.h"

#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace Client {
namespace {

using Json = nlohmann::json;

class Reader {
public:
    explicit Reader(const std::string& source) : source_(source) {}

    // The message has the form "source: where: message", and the "where: " part is dropped when
    // `where` is empty.
    [[noreturn]] void Fail(const std::string& where, const std::string& message) const {
        throw InventoryError(source_ + ": " + (where.empty() ? "" : where + ": ") + message);
    }

    uint64_t Number(const Json& value, const std::string& where) const {
        // Only non-negative JSON integers up to the int64 maximum pass, so -1, 1.5 and "3" all
        // fail.
        if (!value.is_number_unsigned() ||
            value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            Fail(where, "expected a whole number from 0 to 9223372036854775807, found " + value.dump());
        }
        return value.get<uint64_t>();
    }

    std::string Text(const Json& value, const std::string& where) const {
        if (!value.is_string() || value.get<std::string>().empty()) Fail(where, "expected a non-empty string, found " + value.dump());
        return value.get<std::string>();
    }

    std::vector<uint64_t> Numbers(const Json& value, const std::string& where) const {
        if (!value.is_array()) Fail(where, "expected an array of whole numbers, found " + value.dump());
        std::vector<uint64_t> out;
        // Each element's place grows from its array's place, for example "vms[2].worldIds[0]".
        for (std::size_t i = 0; i < value.size(); ++i) out.push_back(Number(value[i], where + "[" + std::to_string(i) + "]"));
        return out;
    }

    Vm ReadVm(const Json& item, const std::string& where) const {
        if (!item.is_object()) Fail(where, "expected an object, found " + item.dump());
        Vm vm;
        bool hasMoid = false, hasGroup = false;
        // Only "moid" and "worldGroupId" are required. A missing "name", "worldIds" or "vnicPorts"
        // leaves the Vm default: an empty name or an empty list.
        for (const auto& [key, value] : item.items()) {
            const std::string at = where + "." + key;
            if (key == "moid") {
                vm.moid = Text(value, at);
                hasMoid = true;
            } else if (key == "name") {
                vm.name = Text(value, at);
            } else if (key == "worldIds") {
                vm.worldIds = Numbers(value, at);
            } else if (key == "worldGroupId") {
                vm.worldGroupId = Number(value, at);
                hasGroup = true;
            } else if (key == "vnicPorts") {
                vm.vnicPorts = Numbers(value, at);
            } else {
                Fail(at, "unknown member (expected moid, name, worldIds, worldGroupId, vnicPorts)");
            }
        }
        if (!hasMoid) Fail(where, "\"moid\" is missing");
        if (!hasGroup) Fail(where, "\"worldGroupId\" is missing");
        return vm;
    }

private:
    // Holds a reference, so the source string must outlive the Reader.
    const std::string& source_;
};

}  // namespace

std::vector<Vm> ParseInventory(const std::string& text, const std::string& source) {
    const Reader reader(source);
    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::parse_error& e) {
        reader.Fail("", std::string("not JSON: ") + e.what());
    }
    if (!document.is_object() || !document.contains("vms")) reader.Fail("", "expected an object with \"vms\"");
    for (const auto& [key, value] : document.items()) {
        // "version" may be left out, but when present it must equal 1.
        if (key != "vms" && key != "version") reader.Fail(key, "unknown member (expected vms)");
        if (key == "version" && value != 1) reader.Fail(key, "expected 1, found " + value.dump());
    }
    const Json& vms = document["vms"];
    if (!vms.is_array()) reader.Fail("vms", "expected an array, found " + vms.dump());
    std::vector<Vm> out;
    std::set<std::string> moids;
    std::set<uint64_t> groups, worlds;
    std::map<uint64_t, std::string> ports;
    // Entries are checked in order, and the first clash stops parsing. Example: two entries with
    // worldGroupId 9 fail at the second one, "vms[1]".
    for (std::size_t i = 0; i < vms.size(); ++i) {
        const std::string where = "vms[" + std::to_string(i) + "]";
        Vm vm = reader.ReadVm(vms[i], where);
        if (!moids.insert(vm.moid).second) reader.Fail(where, "moid " + vm.moid + " is given twice");
        if (!groups.insert(vm.worldGroupId).second) {
            reader.Fail(where, "world group " + std::to_string(vm.worldGroupId) + " is given to two VMs");
        }
        for (uint64_t w : vm.worldIds) {
            if (!worlds.insert(w).second) reader.Fail(where, "world " + std::to_string(w) + " is given to two VMs");
        }
        for (uint64_t p : vm.vnicPorts) {
            // The map keeps the first owner's moid, so the message can name both VMs that claim
            // the port.
            const auto [at, added] = ports.emplace(p, vm.moid);
            if (!added) reader.Fail(where, "vNIC port " + std::to_string(p) + " is given to " + at->second + " and " + vm.moid);
        }
        out.push_back(std::move(vm));
    }
    return out;
}

std::vector<Vm> LoadInventory(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    // A file that cannot be opened or read raises InventoryError naming the path. JSON errors are
    // reported by ParseInventory, again with the path as the source.
    if (!in || in.bad()) throw InventoryError(path + ": cannot read the inventory file");
    return ParseInventory(text.str(), path);
}

}  // namespace Client
