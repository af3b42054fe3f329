// `tarnstats schema`: the compiled-in sysinfo schema.
#include "client/SchemaView.h"
#include "tools/Command.h"
#include "tools/ToolError.h"

namespace Tool {

using Client::PrintSubtree;
using Client::ResolveNode;

int RunSchema(const std::string& node, int depth, std::ostream& out) {
    PrintSubtree(out, ResolveNode(node), depth);
    return kExitOk;
}

namespace {

void AddSchemaOptions(CLI::App& schema, Options& o) {
    schema.add_option("node", o.node, "Node id or path (default: the whole tree)")->type_name("NODE|PATH");
    schema.add_option("--depth", o.depth, "Levels to show below the node (default: all)")->type_name("N");
}

int RunSchemaCommand(Context& c) {
    const int depth = c.options.depth == "-" ? -1 : static_cast<int>(Count(c.options.depth, "--depth", 0, 64));
    return RunSchema(c.options.node, depth, c.out);
}

}  // namespace

const Command kSchemaCommand{"schema", "Show a node of the sysinfo schema and its subtree", false, false, AddSchemaOptions,
                             RunSchemaCommand};

}  // namespace Tool
