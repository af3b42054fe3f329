// The schema as the tool names and shows it, and the metadata records it adds to a host's tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "sim/Tree.h"
#include "sim/Host.h"
#include "tarnstats/KernelRecords.h"
#include "tarnstats/StatCatalogue.h"
#include "tarnstats/SysinfoSchema.h"
#include "client/CodeTexts.h"
#include "sim/MetadataRecords.h"
#include "tools/RecordDecoder.h"
#include "client/SchemaView.h"
#include "tools/ToolError.h"

namespace {

// Returns the UsageError text ResolveNode throws for this node, or "accepted" when it throws
// nothing.
std::string UsageMessage(const std::string& node) {
    try {
        Client::ResolveNode(node);
    } catch (const Tool::UsageError& e) {
        return e.what();
    }
    return "accepted";
}

TEST(ToolSchemaView, EveryNodeIsFoundByItsIdAndByItsPath) {
    // Each node must resolve both from its printed path and from its decimal id.
    for (unsigned n = 0; n < kelMaxNodes; ++n) {
        const std::string path = Client::NodePath(n);
        ASSERT_EQ(Client::ResolveNode(path), n) << path;
        ASSERT_EQ(Client::ResolveNode(std::to_string(n)), n);
    }
    const unsigned name = Client::ResolveNode("/worldGroups/vscsi/name");
    EXPECT_EQ(name, 1315u);
    // A leading "root", doubled slashes, a trailing slash and a missing leading slash all resolve
    // to the same node.
    EXPECT_EQ(Client::ResolveNode("root/worldGroups//vscsi/name/"), name);
    EXPECT_EQ(Client::ResolveNode("worldGroups/vscsi/name"), name);
    EXPECT_EQ(Client::ResolveNode("/"), 0u);
    EXPECT_EQ(Client::ResolveNode("root"), 0u);
}

TEST(ToolSchemaView, BadNodesAreRefusedWithTheReason) {
    // There are 1711 nodes, ids 0 to 1710. An id too large to parse gets the same range message.
    EXPECT_EQ(UsageMessage("1711"), "unknown node 1711: node ids run from 0 to 1710");
    EXPECT_EQ(UsageMessage("99999999999"), "unknown node 99999999999: node ids run from 0 to 1710");
    // "-1" is not an id, so it is looked up as a path and fails as a missing child of the root.
    EXPECT_EQ(UsageMessage("-1"), "unknown node \"-1\": / has no child named \"-1\"");
    EXPECT_EQ(UsageMessage(""), "unknown node \"\": expected a node id or a path such as statsRegistry/disk");
}

TEST(ToolSchemaView, ChildrenAndInstanceLevelsFollowTheTreeLinks) {
    std::size_t total = 0;
    for (unsigned n = 0; n < kelMaxNodes; ++n) {
        const auto children = Client::Children(n);
        for (std::size_t i = 0; i < children.size(); ++i) {
            // Each listed child must point back to n as its parent, and children come in ascending
            // id order.
            EXPECT_EQ(kelNodesLookupTab[children[i]].parent, static_cast<int32_t>(n));
            if (i > 0) {
                EXPECT_LT(children[i - 1], children[i]);
            }
        }
        total += children.size();
    }
    // Summing child counts over all nodes counts every node except the root once, giving
    // kelMaxNodes - 1.
    EXPECT_EQ(total, kelMaxNodes - 1u) << "every node but the root is somebody's child";

    // A stat's read node needs one key per catalogue attribute level (a VM moid level is none).
    for (uint32_t id = 0; id < statIdMax; ++id) {
        // statIdMap gives the node a stat is read from. Its instance levels must match the
        // catalogue's attribute count and all be instance nodes.
        const auto levels = Client::InstanceLevels(statIdMap[id]);
        EXPECT_EQ(levels.size(), statMetadataTab[id].numAttributes) << "stat " << id;
        for (unsigned l : levels) EXPECT_TRUE(kelNodesLookupTab[l].isInstance);
    }
    using namespace StatsRegistry::KernelRecords;
    // The vscsi name node needs a key at the world-group level and then at the vscsi level,
    // outermost first.
    EXPECT_EQ(Client::InstanceLevels(kVscsiNameNode), (std::vector<unsigned>{kWorldGroupsNode, kVscsiNode}));
    EXPECT_TRUE(Client::InstanceLevels(0).empty());
}

// A subtree's text (names, kinds, record types) is the schema example of docs/tool.md.
TEST(ToolSchemaView, SubtreesStopAtTheirDepth) {
    std::ostringstream top;
    Client::PrintSubtree(top, 0, 1);
    const std::string text = top.str();
    // Depth 1 prints the root line plus one line per child of the root, 24 lines in all.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 24) << "the root and its 23 children";
    EXPECT_EQ(text.substr(0, 4), "0 /\n");
    std::ostringstream all;
    Client::PrintSubtree(all, 0);
    const std::string whole = all.str();
    // With no depth given, the whole tree is printed, one line per node.
    EXPECT_EQ(static_cast<std::size_t>(std::count(whole.begin(), whole.end(), '\n')), kelMaxNodes);
}

// The decoded metadata record of a stat reads back the catalogue's own texts.
TEST(ToolMetadataRecords, EveryStatsRecordDecodesToItsCatalogueEntry) {
    const auto* type = Client::FindType("StatsRegistry_Metadata");
    ASSERT_NE(type, nullptr);
    for (uint32_t id = 0; id < statIdMax; ++id) {
        SCOPED_TRACE(id);
        const auto& m = statMetadataTab[id];
        const auto record = Sim::MetadataRecord(id);
        ASSERT_EQ(record.size(), type->size);
        std::map<std::string, std::string> fields;
        // Decoded fields are keyed by their labels. A label that is not produced reads back as an
        // empty string and fails its comparison.
        for (const auto& [label, text] : Tool::DecodeRecord(*type, record.data(), record.size(), "")) fields[label] = text;
        EXPECT_EQ(fields["name"], "\"" + std::string(m.name) + "\"");
        EXPECT_EQ(fields["objectType"], Client::ObjectTypeText(m.objectType));
        EXPECT_EQ(fields["valueType"], Client::ValueTypeText(m.valueType));
        EXPECT_EQ(fields["unit"], Client::UnitText(m.unit));
        EXPECT_EQ(fields["rollupType"], Client::RollupText(m.rollupType));
        EXPECT_EQ(fields["label"], "\"" + std::string(m.label) + "\"");
        EXPECT_EQ(fields["description"], "\"" + std::string(m.description) + "\"");
        EXPECT_EQ(fields["localization"], "\"en_US\"");
        // A record holds two attribute slots. The slots past numAttributes must decode as an empty
        // name with allowWildCard 0.
        for (uint32_t j = 0; j < 2; ++j) {
            const std::string at = "attributes[" + std::to_string(j) + "].";
            if (j < m.numAttributes) {
                const auto& a = statAttributesTab[m.attributeIds[j]];
                EXPECT_EQ(fields[at + "name"], "\"" + std::string(a.name) + "\"");
                EXPECT_EQ(fields[at + "idMapType"], Client::IdMapTypeText(a.idMapType));
                EXPECT_EQ(fields[at + "type"], Client::ParamTypeText(a.type));
                EXPECT_EQ(fields[at + "allowWildCard"], "1");
            } else {
                EXPECT_EQ(fields[at + "name"], "\"\"");
                EXPECT_EQ(fields[at + "allowWildCard"], "0");
            }
        }
    }
}

TEST(ToolMetadataRecords, OneRecordPerMetadataLeafOfTheTree) {
    auto tree = Sim::SchemaTree();
    Sim::AddMetadataRecords(*tree);
    const auto* type = Client::FindType("StatsRegistry_Metadata");
    std::vector<bool> described(statIdMax, false);
    for (unsigned n = 0; n < kelMaxNodes; ++n) {
        const auto& node = kelNodesLookupTab[n];
        // The buffer is pre-filled with 0xee, so any byte Get leaves unwritten breaks the
        // comparison with the expected record.
        std::vector<uint8_t> buffer(node.outputSize, 0xee);
        const bool isMetadata = node.isLeaf && node.outputTypeDef == type;
        // Only metadata leaves linked to a stat are read. Leaves of other types or with a negative
        // statLink are skipped.
        if (!isMetadata || node.statLink < 0) continue;
        // The leaf is read with no instance keys.
        ASSERT_NO_THROW(tree->Get(n, nullptr, 0, buffer.data(), node.outputSize)) << n;
        EXPECT_EQ(buffer, Sim::MetadataRecord(node.statLink));
        described[static_cast<std::size_t>(node.statLink)] = true;
    }
    // Each stat must be described by at least one metadata leaf; a stat with none leaves false in
    // described.
    EXPECT_EQ(std::count(described.begin(), described.end(), true), static_cast<long>(statIdMax));
}

}  // namespace
