// The generated schema tables against their definitions, row by row, and the stat catalogue
// against the schema: the nodes it reads and the records it expects there.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tarnstats/KernelRecords.h"
#include "tarnstats/StatCatalogue.h"
#include "tarnstats/StatRecords.h"
#include "tarnstats/SysinfoSchemaTables.h"

namespace {

using namespace StatsRegistry;
using Words = std::vector<std::string>;

// A definitions row as its blank-separated words, a quoted text as one word without its quotes.
Words Split(const std::string& line) {
    // Skips blanks, copies a bare word up to the next blank, and copies quoted text with each
    // backslash taking the next character literally. For example, field x "a \"b\"" 4 splits into
    // field, x, a "b" and 4.
    Words words;
    for (size_t i = 0; i < line.size();) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
        } else if (line[i] == '"') {
            std::string text;
            for (++i; i < line.size() && line[i] != '"'; ++i) text += line[i] == '\\' ? line[++i] : line[i];
            words.push_back(text);
            // Steps over the closing quote; with no closing quote, i passes the end and the loop
            // stops.
            ++i;
        } else {
            const size_t end = line.find_first_of(" \t", i);
            words.push_back(line.substr(i, end - i));
            // A word reaching the end of the line has no blank after it, so find_first_of returns
            // npos.
            i = end == std::string::npos ? line.size() : end;
        }
    }
    return words;
}

// Both forms become decimal text, so the table's numeric hash and a hex word from the definitions
// compare equal when they hold the same number: "ff" gives "255".
std::string Hash(uint64_t hash) { return std::to_string(hash); }
std::string Hash(const std::string& hex) { return std::to_string(std::stoull(hex, nullptr, 16)); }

// The name of type `index` ("-" for none), checking that the record pointer beside it agrees.
std::string TypeName(int64_t index, const KelTypeDef* def) {
    // -1 means no type and must pair with a null pointer; any other index must pair with the
    // pointer to that table entry.
    if (index == -1) {
        EXPECT_EQ(def, nullptr);
        return "-";
    }
    EXPECT_EQ(def, kelTypeDefsLookupTab + index);
    return kelTypeDefsLookupTab[index].name;
}

// Table rows written back in the definitions' own words.
Words TypeRow(uint32_t i) {
    const KelTypeDef& t = kelTypeDefsLookupTab[i];
    const char* kinds[] = {"scalar", "array", "struct", "enum"};
    // Every row starts with index, name, kind word and size. Arrays then give only their element
    // type, scalars only a format, structs a member count and format, and enums a member count,
    // flag-set flag and format.
    Words row{"type", std::to_string(i), t.name, kinds[t.kind], std::to_string(t.size)};
    if (t.kind == KEL_KIND_ARRAY) {
        row.push_back(TypeName(static_cast<int64_t>(t.elemIndexOrTable.index), t.elemTypeOrCount.elemType));
        return row;
    }
    if (t.kind != KEL_KIND_SCALAR) row.push_back(std::to_string(t.elemTypeOrCount.count));
    if (t.kind == KEL_KIND_ENUM) row.push_back(std::to_string(t.isFlagSet));
    row.push_back(t.format);
    return row;
}

Words MemberRow(const KelTypeDef& t, uintptr_t k) {
    // k indexes the enumeration's elements or the structure's fields, whichever the kind holds.
    if (t.kind == KEL_KIND_ENUM) {
        const KelEnumElement& e = t.elemIndexOrTable.elements[k];
        return {"elem", e.name, std::to_string(e.value), e.text};
    }
    const KelField& f = t.elemIndexOrTable.fields[k];
    return {"field", f.name, TypeName(f.type, f.typeDef), std::to_string(f.offset), f.description};
}

Words NodeRow(uint32_t i) {
    const KelNode& n = kelNodesLookupTab[i];
    const uint8_t flags[] = {n.isLeaf, n.hasInput, n.isUntypedLeaf, n.isInstance, n.flag4, n.flag5,
                             n.isIntegerInstance, n.flag7};
    std::string letters = "LIUX45N7";
    // Each flag keeps its letter when set and shows '-' when clear: with only isLeaf and
    // isIntegerInstance set, this gives L-----N-.
    for (size_t k = 0; k < letters.size(); ++k) letters[k] = flags[k] ? letters[k] : '-';
    return {"node", std::to_string(i), n.name, std::to_string(n.parent), std::to_string(n.sibling),
            std::to_string(n.child), letters, TypeName(n.outputType, n.outputTypeDef), std::to_string(n.outputSize),
            TypeName(n.inputType, n.inputTypeDef), std::to_string(n.inputSize),
            TypeName(n.output2Type, n.output2TypeDef), std::to_string(n.output2Size), std::to_string(n.statLink),
            Hash(n.hash)};
}

TEST(SchemaTables, EveryRowEqualsItsDefinition) {
    // Reads the definitions file row by row. Type rows must be numbered 0, 1, 2 in order, field
    // and elem rows belong to the latest type, and every other row must be a node row numbered in
    // order.
    std::ifstream in(TARNSTATS_SCHEMA_DEFINITIONS);
    ASSERT_TRUE(in) << TARNSTATS_SCHEMA_DEFINITIONS;
    uint32_t types = 0, nodes = 0;
    const KelTypeDef* owner = nullptr;  // the structure or enumeration whose member rows follow
    uintptr_t member = 0;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        Words words = Split(line);
        // Blank lines, # comments and expect rows have no table row to match.
        if (words.empty() || words[0][0] == '#' || words[0] == "expect") continue;
        SCOPED_TRACE("definitions line " + std::to_string(number));
        if (words[0] == "iface_hash") {
            EXPECT_EQ(Hash(words[1]), Hash(KEL_ALL_IFACE_HASH));
        } else if (words[0] == "type") {
            ASSERT_EQ(words[1], std::to_string(types)) << "type rows out of order";
            ASSERT_LT(types, kelMaxTypeDefs);
            EXPECT_EQ(TypeRow(types), words);
            owner = kelTypeDefsLookupTab + types++;
            member = 0;
        } else if (words[0] == "field" || words[0] == "elem") {
            ASSERT_NE(owner, nullptr);
            // A type cannot list more members than its count.
            ASSERT_LT(member, owner->elemTypeOrCount.count) << owner->name;
            EXPECT_EQ(MemberRow(*owner, member++), words);
        } else {
            ASSERT_EQ(words[0], "node");
            ASSERT_EQ(words[1], std::to_string(nodes)) << "node rows out of order";
            ASSERT_LT(nodes, kelMaxNodes);
            // Word 14 is the node hash in hex, turned into decimal to match NodeRow.
            words[14] = Hash(words[14]);
            EXPECT_EQ(NodeRow(nodes++), words);
        }
    }
    // Equal totals show the file has neither fewer nor more rows than the tables.
    EXPECT_EQ(types, kelMaxTypeDefs);
    EXPECT_EQ(nodes, kelMaxNodes);
}

const KelNode& Node(uint32_t id) { return kelNodesLookupTab[id]; }

// Each read node of the catalogue is a schema leaf holding the stat set record of its set, below
// one instance level per catalogue attribute, keyed as the attribute's data type says, and the
// .metadata leaves its stat link spans describe exactly the stats the catalogue reads there.
TEST(SchemaTables, TheCatalogueReadsLeavesOfTheSchema) {
    // The stats read at each node, gathered for the metadata check after the loop.
    std::map<uint32_t, std::set<int32_t>> statsByNode;
    for (uint32_t id = 0; id < statIdMax; ++id) {
        SCOPED_TRACE("stat " + std::to_string(id));
        const StatMetadata& stat = statMetadataTab[id];
        const uint32_t node = statIdMap[id];
        ASSERT_LT(node, kelMaxNodes);
        statsByNode[node].insert(static_cast<int32_t>(id));
        ASSERT_TRUE(Node(node).isLeaf);
        // statSetId -1 marks a stat read alone, whose record holds one entry.
        const uint32_t entries = stat.statSetId == -1 ? 1 : statSetTab[stat.statSetId].numStats;
        ASSERT_NE(Node(node).outputTypeDef, nullptr);
        EXPECT_EQ(Node(node).outputTypeDef->name, "StatsRegistry_GetStruct" + std::to_string(entries));
        EXPECT_EQ(Node(node).outputSize, KernelRecords::StatSetRecordSize(entries));

        std::vector<uint32_t> levels;  // instance levels, outermost first
        // Walks parents up to the root node 0, inserting each instance node at the front so the
        // levels end up outermost first.
        for (uint32_t at = node; at != 0; at = static_cast<uint32_t>(Node(at).parent)) {
            if (Node(at).isInstance) levels.insert(levels.begin(), at);
        }
        ASSERT_EQ(levels.size(), stat.numAttributes);
        for (uint32_t j = 0; j < stat.numAttributes; ++j) {
            // A level is integer-keyed exactly when its attribute is of integer type.
            const bool integer = statAttributesTab[stat.attributeIds[j]].type == SR_PARAMTYPE_INT;
            EXPECT_EQ(Node(levels[j]).isIntegerInstance != 0, integer) << "level " << j;
        }
    }
    for (const auto& [node, stats] : statsByNode) {
        std::set<int32_t> described;
        // The metadata leaves are the nodes after the read node up to its statLink. A read node
        // 100 with statLink 102 owns 101 and 102, and their own statLinks must be exactly the
        // stats read at 100.
        for (int32_t m = static_cast<int32_t>(node) + 1; m <= Node(node).statLink; ++m) {
            EXPECT_EQ(Node(static_cast<uint32_t>(m)).outputTypeDef->name, std::string("StatsRegistry_Metadata"));
            described.insert(Node(static_cast<uint32_t>(m)).statLink);
        }
        EXPECT_EQ(described, stats) << "read node " << node;
    }
}

// The nodes and records the library reads by fixed number.
TEST(SchemaTables, FixedNodesAndRecordSizes) {
    using namespace KernelRecords;
    const std::pair<uint32_t, const char*> nodes[] = {
        {kWorldGroupsNode, "worldGroups"}, {kVscsiNode, "vscsi"}, {kVscsiNameNode, "name"}};
    // The three nodes must form a chain from the root: each one's parent is the one before it, the
    // first's parent is node 0, and only the name node is not integer-keyed.
    int32_t parent = 0;
    for (const auto& [id, name] : nodes) {
        EXPECT_STREQ(Node(id).name, name);
        EXPECT_EQ(Node(id).parent, parent);
        EXPECT_EQ(Node(id).isIntegerInstance != 0, id != kVscsiNameNode) << name;
        parent = static_cast<int32_t>(id);
    }
    EXPECT_TRUE(Node(kVscsiNameNode).isLeaf);
    EXPECT_EQ(Node(kVscsiNameNode).outputSize, kVscsiNameSize);
    EXPECT_EQ(Node(kVscsiNameNode).outputTypeDef->kind, KEL_KIND_ARRAY);
    // The record type of stat 0 fixes the layout: a header field of the header size, then an entry
    // array starting right after it with entries of the entry size.
    const KelTypeDef& set = *Node(statIdMap[0]).outputTypeDef;
    EXPECT_EQ(set.elemIndexOrTable.fields[0].typeDef->size, kStatSetHeaderSize);
    EXPECT_EQ(set.elemIndexOrTable.fields[1].offset, kStatSetHeaderSize);
    EXPECT_EQ(set.elemIndexOrTable.fields[1].typeDef->elemTypeOrCount.elemType->size, kStatSetEntrySize);
}

}  // namespace
