// `tarnstats instances`: the instances of one level of the host's tree.
#include <memory>
#include <nlohmann/json.hpp>

#include "Keel/KeelException.h"
#include "client/SchemaView.h"
#include "tarnstats/SysinfoSchema.h"
#include "tools/Command.h"
#include "tools/KeyPaths.h"
#include "tools/TextTable.h"
#include "tools/ToolError.h"

namespace Tool {

using Client::Children;
using Client::InstanceLevels;
using Client::NodePath;
using Client::ResolveNode;
using Client::TypeName;

namespace {

// The instances found, one per line (Table), under a header "instance" (Csv) or as a JSON array,
// of numbers on an integer level.
void PrintInstances(const std::vector<std::string>& found, bool integer, Format format, bool header, std::ostream& out) {
    // JSON is written as {"instances": [...]}, indented by two, with the keys of an integer level
    // turned back into numbers; invalid UTF-8 is replaced rather than thrown.
    if (format == Format::Json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& k : found) list.push_back(integer ? nlohmann::ordered_json(std::stoull(k)) : nlohmann::ordered_json(k));
        out << nlohmann::ordered_json{{"instances", list}}.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
            << '\n';
        return;
    }
    // Only CSV gets a header line; a table lists the bare instances, one per line.
    if (format == Format::Csv && header) out << CsvLine({"instance"});
    for (const auto& k : found) out << (format == Format::Csv ? CsvLine({k}) : k + '\n');
}

}  // namespace

int RunInstances(const std::string& nodeText, const std::vector<std::string>& keys, std::ostream& out, std::ostream& err,
                 Format format, bool header) {
    // ResolveNode takes a node id or a path; its result indexes kelNodesLookupTab directly.
    const unsigned node = ResolveNode(nodeText);
    const auto& n = kelNodesLookupTab[node];
    const std::string where = "node " + std::to_string(node) + " (" + NodePath(node) + ")";
    // The error names an instance level among the node's children as a hint; when several children
    // are instance levels, the last one found is named.
    if (!n.isInstance) {
        std::string below;
        for (unsigned child : Children(node)) {
            if (kelNodesLookupTab[child].isInstance) below = " (its instance level is node " + std::to_string(child) + ")";
        }
        throw UsageError(where + " is no instance level" + below);
    }
    std::vector<unsigned> levels = InstanceLevels(node);
    // What is left are the instance levels above the node, each needing one key, from the top
    // down; e.g. a node under two instance levels takes exactly two keys.
    levels.pop_back();  // the node itself: what is listed
    if (keys.size() != levels.size()) throw UsageError(TakesKeys(where, levels, keys.size()));
    const std::vector<KeyText> path = ParseKeys(levels, keys, where);
    // Only a KeelException from opening or listing becomes kExitNoValue; the UsageErrors of the
    // steps above have already gone on to main.
    try {
        const auto accessor = OpenAccessor(node, path);
        std::vector<std::string> found;
        // The numbers of an integer level become decimal text, so both kinds of level print
        // through the same path.
        if (n.isIntegerInstance) {
            std::vector<unsigned long long> numbers;
            accessor->List(numbers);
            for (auto k : numbers) found.push_back(std::to_string(k));
        } else {
            accessor->List(found);
        }
        PrintInstances(found, n.isIntegerInstance, format, header, out);
    } catch (const Keel::Lib::KeelException& e) {
        err << "tarnstats: no instances: " << e.what() << '\n';
        return kExitNoValue;
    }
    return kExitOk;
}

namespace {

struct InstancesOptions {
    std::string node;
    std::vector<std::string> keys;
    FormatOptions format;
};

Runner BindInstances(CLI::App& instances) {
    auto o = std::make_shared<InstancesOptions>();
    instances.add_option("node", o->node, "Instance node id or path, e.g. worldGroups/vscsi")->required()->type_name("NODE|PATH");
    instances.add_option("keys", o->keys, "One key per instance level above it, from the top down")->type_name("KEY...");
    AddFormatOptions(instances, o->format);
    // Of() without arguments rejects prometheus as an unknown format, so only table, CSV and JSON
    // reach RunInstances.
    return [o](Context& c) { return RunInstances(o->node, o->keys, c.out, c.err, o->format.Of(), !o->format.noHeader); };
}

}  // namespace

const Command kInstancesCommand{"instances", "List the instances of an instance level of the host's tree", true, false,
                                BindInstances};

}  // namespace Tool
