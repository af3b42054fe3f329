// `tarnstats read`: one record of the host's tree, decoded.
#include <memory>
#include "Keel/KeelException.h"
#include "client/SchemaView.h"
#include "tarnstats/SysinfoSchema.h"
#include "tools/Command.h"
#include "tools/KeyPaths.h"
#include "tools/RecordDecoder.h"
#include "tools/ToolError.h"

namespace Tool {

using Client::Children;
using Client::InstanceLevels;
using Client::NodePath;
using Client::ResolveNode;
using Client::TypeName;

// Resolves the node, checks that it is a leaf with a record type and that one key was given per
// instance level, reads the record and prints it field by field. Usage problems are thrown as
// UsageError; a failed read is reported on err and returns kExitNoValue.
int RunRead(const std::string& nodeText, const std::vector<std::string>& keys, std::ostream& out, std::ostream& err) {
    const unsigned node = ResolveNode(nodeText);
    const auto& n = kelNodesLookupTab[node];
    const std::string where = "node " + std::to_string(node) + " (" + NodePath(node) + ")";
    if (!n.isLeaf) throw UsageError(where + " is a branch: only leaves hold records");
    if (n.outputType < 0 || n.outputTypeDef == nullptr) throw UsageError(where + " declares no record type");
    const std::vector<unsigned> levels = InstanceLevels(node);
    // Counts must be equal because ParseKeys parses only up to the shorter list.
    if (keys.size() != levels.size()) throw UsageError(TakesKeys(where, levels, keys.size()));
    const std::vector<KeyText> path = ParseKeys(levels, keys, where);
    // The buffer is sized by the node's outputSize and starts zeroed.
    std::vector<uint8_t> record(n.outputSize, 0);
    try {
        OpenAccessor(node, path)->Get(record.data(), static_cast<unsigned>(record.size()));
    } catch (const Keel::Lib::KeelException& e) {
        err << "tarnstats: no record: " << e.what() << '\n';
        return kExitNoValue;
    }
    out << NodePath(node) << ' ' << PathText(path) << ": "
        << TypeName(n.outputType) << " (" << n.outputSize << " bytes)\n";
    // The node name labels a record that is not a structure; a structure's fields are labelled by
    // their member names.
    for (const auto& [label, text] : DecodeRecord(*n.outputTypeDef, record.data(), record.size(), n.name)) {
        out << label << ": " << text << '\n';
    }
    return kExitOk;
}

namespace {

struct ReadOptions {
    std::string node;
    std::vector<std::string> keys;
};

Runner BindRead(CLI::App& read) {
    auto o = std::make_shared<ReadOptions>();
    read.add_option("node", o->node, "Leaf node id or path")->required()->type_name("NODE|PATH");
    // Keys are optional to the parser; RunRead checks their count.
    read.add_option("keys", o->keys, "One key per instance level, from the top down")->type_name("KEY...");
    return [o](Context& c) { return RunRead(o->node, o->keys, c.out, c.err); };
}

}  // namespace

const Command kReadCommand{"read", "Read one record of the host's sysinfo tree and decode it", true, false, BindRead};

}  // namespace Tool
