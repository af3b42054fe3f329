// `tarnstats instances`: the instances of one level of the host's tree.
#include "Keel/KeelException.h"
#include "client/SchemaView.h"
#include "tarnstats/SysinfoSchema.h"
#include "tools/Command.h"
#include "tools/KeyPaths.h"
#include "tools/ToolError.h"

namespace Tool {

using Client::Children;
using Client::InstanceLevels;
using Client::NodePath;
using Client::ResolveNode;
using Client::TypeName;

int RunInstances(const std::string& nodeText, const std::vector<std::string>& keys, std::ostream& out, std::ostream& err) {
    const unsigned node = ResolveNode(nodeText);
    const auto& n = kelNodesLookupTab[node];
    const std::string where = "node " + std::to_string(node) + " (" + NodePath(node) + ")";
    if (!n.isInstance) {
        std::string below;
        for (unsigned child : Children(node)) {
            if (kelNodesLookupTab[child].isInstance) below = " (its instance level is node " + std::to_string(child) + ")";
        }
        throw UsageError(where + " is no instance level" + below);
    }
    std::vector<unsigned> levels = InstanceLevels(node);
    levels.pop_back();  // the node itself: what is listed
    if (keys.size() != levels.size()) throw UsageError(TakesKeys(where, levels, keys.size()));
    const std::vector<KeyText> path = ParseKeys(levels, keys, where);
    try {
        const auto accessor = OpenAccessor(node, path);
        if (n.isIntegerInstance) {
            std::vector<unsigned long long> found;
            accessor->List(found);
            for (auto k : found) out << k << '\n';
        } else {
            std::vector<std::string> found;
            accessor->List(found);
            for (const auto& k : found) out << k << '\n';
        }
    } catch (const Keel::Lib::KeelException& e) {
        err << "tarnstats: no instances: " << e.what() << '\n';
        return kExitNoValue;
    }
    return kExitOk;
}

namespace {

void AddInstancesOptions(CLI::App& instances, Options& o) {
    instances.add_option("node", o.node, "Instance node id or path, e.g. worldGroups/vscsi")->required()->type_name("NODE|PATH");
    instances.add_option("keys", o.keys, "One key per instance level above it, from the top down")->type_name("KEY...");
}

int RunInstancesCommand(Context& c) { return RunInstances(c.options.node, c.options.keys, c.out, c.err); }

}  // namespace

const Command kInstancesCommand{"instances", "List the instances of an instance level of the host's tree", true, false,
                                AddInstancesOptions, RunInstancesCommand};

}  // namespace Tool
