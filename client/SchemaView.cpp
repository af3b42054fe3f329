/*
 * Reads the compiled-in sysinfo node table as a tree. It resolves ids and paths to nodes, builds
 * paths, lists children and instance levels, and prints subtrees. Nodes refer to a first child, a
 * next sibling and a parent by id, and node 0 is the root. NodePath, Children and InstanceLevels
 * stop their walks after at most kelMaxNodes steps or entries.
 */
#include "client/SchemaView.h"

#include <algorithm>
#include <cctype>

#include "tarnstats/SysinfoSchema.h"
#include "client/UsageError.h"

namespace Client {
namespace {

const StatsRegistry::KelNode& NodeAt(unsigned node) { return kelNodesLookupTab[node]; }

std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (c == '/') {
            // Empty parts are dropped, so "/statsRegistry//disk/" gives {"statsRegistry", "disk"}.
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

std::string Describe(unsigned node, const std::string& name) {
    const auto& n = NodeAt(node);
    std::string line = std::to_string(node) + " " + name;
    // The root's path "/" already ends in '/', so no second '/' is added.
    if (!n.isLeaf && name.back() != '/') line += "/";
    if (n.isInstance) line += n.isIntegerInstance ? " [int instance]" : " [str instance]";
    if (n.outputType >= 0) line += " " + TypeName(n.outputType) + " (" + std::to_string(n.outputSize) + " bytes)";
    if (n.hasInput && n.inputType >= 0) line += " input " + TypeName(n.inputType) + " (" + std::to_string(n.inputSize) + " bytes)";
    return line;
}

void PrintBelow(std::ostream& out, unsigned node, int depth, unsigned indent) {
    if (depth == 0) return;
    for (unsigned child : Children(node)) {
        out << std::string(2 * indent, ' ') << Describe(child, NodeAt(child).name) << '\n';
        // A negative depth never reaches 0 and prints the whole subtree. A positive depth counts
        // down, so depth 1 prints only the children.
        PrintBelow(out, child, depth < 0 ? depth : depth - 1, indent + 1);
    }
}

}  // namespace

unsigned ResolveNode(const std::string& text) {
    const bool number = !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    if (number) {
        // Text longer than 9 digits is rejected before stoul is called, so the conversion stays
        // within range.
        if (text.size() > 9 || std::stoul(text) >= kelMaxNodes) {
            throw UsageError("unknown node " + text + ": node ids run from 0 to " + std::to_string(kelMaxNodes - 1));
        }
        return static_cast<unsigned>(std::stoul(text));
    }
    std::vector<std::string> parts = Split(text);
    if (!parts.empty() && parts.front() == NodeAt(0).name) parts.erase(parts.begin());
    // Text with no '/' that splits into nothing, such as "", is rejected. "/" and the root's own
    // name both resolve to node 0.
    if (parts.empty() && text.find('/') == std::string::npos && text != NodeAt(0).name) {
        throw UsageError("unknown node \"" + text + "\": expected a node id or a path such as statsRegistry/disk");
    }
    unsigned node = 0;
    for (const auto& part : parts) {
        bool found = false;
        for (unsigned child : Children(node)) {
            // Names must match exactly, and the first child in Children order wins.
            if (part == NodeAt(child).name) {
                node = child;
                found = true;
                break;
            }
        }
        if (!found) {
            throw UsageError("unknown node \"" + text + "\": " + NodePath(node) + " has no child named \"" + part + "\"");
        }
    }
    return node;
}

std::string NodePath(unsigned node) {
    std::vector<std::string> names;
    // The step cap ends the walk even if the parent links form a cycle.
    for (unsigned steps = 0; node != 0 && steps < kelMaxNodes; ++steps) {
        names.push_back(NodeAt(node).name);
        node = static_cast<unsigned>(NodeAt(node).parent);
    }
    if (names.empty()) return "/";
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) path += "/" + *it;
    return path;
}

std::vector<unsigned> Children(unsigned node) {
    std::vector<unsigned> children;
    for (int32_t c = NodeAt(node).child; c >= 0 && static_cast<uint32_t>(c) < kelMaxNodes && children.size() < kelMaxNodes;
         c = NodeAt(static_cast<unsigned>(c)).sibling) {
        children.push_back(static_cast<unsigned>(c));
    }
    // The result lists the sibling chain in reverse order.
    std::reverse(children.begin(), children.end());
    return children;
}

std::vector<unsigned> InstanceLevels(unsigned node) {
    std::vector<unsigned> levels;
    for (unsigned at = node, steps = 0; steps < kelMaxNodes; ++steps) {
        // The node itself counts when it is an instance node, and the root is checked before the
        // walk stops.
        if (NodeAt(at).isInstance) levels.push_back(at);
        if (at == 0) break;
        at = static_cast<unsigned>(NodeAt(at).parent);
    }
    // Reversed so that the levels run from the root down.
    std::reverse(levels.begin(), levels.end());
    return levels;
}

std::string TypeName(int32_t type) {
    if (type < 0 || static_cast<uint32_t>(type) >= kelMaxTypeDefs) return "";
    const char* name = kelTypeDefsLookupTab[type].name;
    return name ? name : "";
}

void PrintSubtree(std::ostream& out, unsigned node, int depth) {
    out << Describe(node, NodePath(node)) << '\n';
    PrintBelow(out, node, depth, 1);
}

}  // namespace Client
