/*
 * Serves the read and instances commands against the host's sysinfo tree. Each resolves the node,
 * checks its kind in kelNodesLookupTab, takes the instance levels above it from InstanceLevels and
 * requires one key per level. ParseKeys then turns the keys into Sim::Key values. Those are added
 * to a TarnCtl::Util::Sysinfo accessor top down before Get or List is called. A KeelException from
 * the kernel becomes one "tarnstats: ..." line on err and kExitNoValue, and bad usage throws
 * UsageError.
 */
#include <cctype>
#include <cstdint>

#include "Keel/KeelException.h"
#include "sim/Tree.h"
#include "TarnCtl/Sysinfo.h"
#include "tarnstats/SysinfoSchema.h"
#include "tools/Commands.h"
#include "tools/RecordDecoder.h"
#include "tools/SchemaView.h"
#include "tools/ToolError.h"

namespace Tool {
namespace {

// Keys are numbered as `get` numbers instances: 0 to INT64_MAX.
bool ParseKeyNumber(const std::string& text, uint64_t& value) {
    // Empty text and texts longer than 19 characters are rejected before any digit is read.
    if (text.empty() || text.size() > 19) return false;
    value = 0;
    for (unsigned char c : text) {
        if (!std::isdigit(c)) return false;
        const uint64_t digit = c - '0';
        // Rejects a step where value * 10 + digit would pass INT64_MAX; for "9223372036854775808"
        // the last step has value 922337203685477580 > (INT64_MAX - 8) / 10 = 922337203685477579,
        // so it fails, while "...807" passes.
        if (value > (INT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// The keys of `levels` (instance nodes from the top down) for a path. THROWS UsageError.
std::vector<Sim::Key> ParseKeys(const std::vector<unsigned>& levels, const std::vector<std::string>& keys,
                                const std::string& where) {
    std::vector<Sim::Key> path;
    // Keys beyond the levels are ignored; both callers check the counts first.
    for (std::size_t i = 0; i < keys.size() && i < levels.size(); ++i) {
        Sim::Key key;
        // Whether a key is a number or a name comes from the level's node entry, not from the
        // key's text.
        key.isInteger = kelNodesLookupTab[levels[i]].isIntegerInstance != 0;
        if (key.isInteger && !ParseKeyNumber(keys[i], key.number)) {
            throw UsageError("key \"" + keys[i] + "\" of level " + kelNodesLookupTab[levels[i]].name + " of " + where +
                             ": expected a decimal number from 0 to 9223372036854775807");
        }
        if (!key.isInteger) {
            if (keys[i].empty()) {
                throw UsageError("empty key for level " + std::string(kelNodesLookupTab[levels[i]].name) + " of " + where +
                                 ": expected a name");
            }
            key.text = keys[i];
        }
        path.push_back(key);
    }
    return path;
}

std::string TakesKeys(const std::string& where, const std::vector<unsigned>& levels, std::size_t got);

// Each level's name followed by ": number" or ": name", joined by ", ".
std::string LevelList(const std::vector<unsigned>& levels) {
    std::string out;
    for (unsigned l : levels) {
        out += (out.empty() ? "" : ", ") + std::string(kelNodesLookupTab[l].name) +
               (kelNodesLookupTab[l].isIntegerInstance ? ": number" : ": name");
    }
    return out;
}

std::string TakesKeys(const std::string& where, const std::vector<unsigned>& levels, std::size_t got) {
    // With no levels the parenthesised list is left out, giving e.g. "... takes 0 keys, got 1".
    return where + " takes " + std::to_string(levels.size()) + (levels.size() == 1 ? " key" : " keys") +
           (levels.empty() ? "" : " (" + LevelList(levels) + ")") + ", got " + std::to_string(got);
}

}  // namespace

int RunSchema(const std::string& node, int depth, std::ostream& out) {
    PrintSubtree(out, ResolveNode(node), depth);
    return kExitOk;
}

int RunRead(const std::string& nodeText, const std::vector<std::string>& keys, std::ostream& out, std::ostream& err) {
    const unsigned node = ResolveNode(nodeText);
    const auto& n = kelNodesLookupTab[node];
    const std::string where = "node " + std::to_string(node) + " (" + NodePath(node) + ")";
    // Only leaves hold a record, and DecodeRecord below needs the declared record type.
    if (!n.isLeaf) throw UsageError(where + " is a branch: only leaves hold records");
    if (n.outputType < 0 || n.outputTypeDef == nullptr) throw UsageError(where + " declares no record type");
    const std::vector<unsigned> levels = InstanceLevels(node);
    if (keys.size() != levels.size()) throw UsageError(TakesKeys(where, levels, keys.size()));
    const std::vector<Sim::Key> path = ParseKeys(levels, keys, where);
    // The buffer is exactly the leaf's output size and zero-filled before Get writes into it.
    std::vector<uint8_t> record(n.outputSize, 0);
    try {
        TarnCtl::Util::Sysinfo accessor(node);
        for (const auto& key : path) {
            if (key.isInteger) accessor.AddInstancePath(static_cast<unsigned long long>(key.number));
            else accessor.AddInstancePath(key.text);
        }
        accessor.Get(record.data(), static_cast<unsigned>(record.size()));
    } catch (const Keel::Lib::KeelException& e) {
        // Nothing is written to `out` when the kernel gives no record.
        err << "tarnstats: no record: " << e.what() << '\n';
        return kExitNoValue;
    }
    // The node path and keys, the record type and its size head the decoded fields.
    out << NodePath(node) << ' ' << Sim::PathText(path.data(), static_cast<unsigned>(path.size())) << ": "
        << TypeName(n.outputType) << " (" << n.outputSize << " bytes)\n";
    for (const auto& [label, text] : DecodeRecord(*n.outputTypeDef, record.data(), record.size(), n.name)) {
        out << label << ": " << text << '\n';
    }
    return kExitOk;
}

int RunInstances(const std::string& nodeText, const std::vector<std::string>& keys, std::ostream& out, std::ostream& err) {
    const unsigned node = ResolveNode(nodeText);
    const auto& n = kelNodesLookupTab[node];
    const std::string where = "node " + std::to_string(node) + " (" + NodePath(node) + ")";
    if (!n.isInstance) {
        std::string below;
        // Hints at an instance child when there is one; with several, the last one found is named.
        for (unsigned child : Children(node)) {
            if (kelNodesLookupTab[child].isInstance) below = " (its instance level is node " + std::to_string(child) + ")";
        }
        throw UsageError(where + " is no instance level" + below);
    }
    std::vector<unsigned> levels = InstanceLevels(node);
    // InstanceLevels ends with the node itself, whose instances are listed rather than given as a
    // key.
    levels.pop_back();  // the node itself: what is listed
    if (keys.size() != levels.size()) throw UsageError(TakesKeys(where, levels, keys.size()));
    const std::vector<Sim::Key> path = ParseKeys(levels, keys, where);
    try {
        TarnCtl::Util::Sysinfo accessor(node);
        for (const auto& key : path) {
            if (key.isInteger) accessor.AddInstancePath(static_cast<unsigned long long>(key.number));
            else accessor.AddInstancePath(key.text);
        }
        // The list's element type follows the node's kind: numbers for an integer instance level,
        // names otherwise.
        if (n.isIntegerInstance) {
            std::vector<unsigned long long> found;
            accessor.List(found);
            for (auto k : found) out << k << '\n';
        } else {
            std::vector<std::string> found;
            accessor.List(found);
            for (const auto& k : found) out << k << '\n';
        }
    } catch (const Keel::Lib::KeelException& e) {
        err << "tarnstats: no instances: " << e.what() << '\n';
        return kExitNoValue;
    }
    return kExitOk;
}

}  // namespace Tool
