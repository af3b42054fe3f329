// `tarnstats schema`: the compiled-in sysinfo schema.
#include <memory>
#include "client/SchemaView.h"
#include "tools/Command.h"
#include "tools/ToolError.h"

namespace Tool {

using Client::PrintSubtree;
using Client::ResolveNode;

// ResolveNode reads a node id or path; a depth of -1 prints the whole subtree.
int RunSchema(const std::string& node, int depth, std::ostream& out) {
    PrintSubtree(out, ResolveNode(node), depth);
    return kExitOk;
}

namespace {

struct SchemaOptions {
    std::string node = "/";
    // Kept as text so "-" can mark "not given" and map to -1 (all levels); any other text must be
    // a count from 0 to 64.
    std::string depth = "-";
};

Runner BindSchema(CLI::App& schema) {
    auto o = std::make_shared<SchemaOptions>();
    schema.add_option("node", o->node, "Node id or path (default: the whole tree)")->type_name("NODE|PATH");
    schema.add_option("--depth", o->depth, "Levels to show below the node (default: all)")->type_name("N");
    return [o](Context& c) {
        const int depth = o->depth == "-" ? -1 : static_cast<int>(Count(o->depth, "--depth", 0, 64));
        return RunSchema(o->node, depth, c.out);
    };
}

}  // namespace

const Command kSchemaCommand{"schema", "Show a node of the sysinfo schema and its subtree", false, false, BindSchema};

}  // namespace Tool
