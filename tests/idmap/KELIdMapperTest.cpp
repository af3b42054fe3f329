/*
 * Tests KELIdMapper's two lookups between a world group's vscsi handles and their names, run
 * against a simulated stats tree. The fixture puts one world group, 2001, into the tree. Each test
 * adds handles with name records, calls GetVscsiName or GetVscsiId, then checks the result, the
 * tree's per-node list and get counters, and the entries that reached the fixture's log. Faults
 * injected into the tree show how failed reads and listings are logged and skipped, and which
 * exceptions escape.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "Results.h"
#include "StatsFixture.h"
#include "idmap/KELIdMapper.h"
#include "sim/RecordEncoders.h"
#include "tarnstats/KernelRecords.h"
#include "Plinth/Testing.h"

namespace {

using namespace TestSupport;
using namespace StatsRegistry::KernelRecords;
using StatsRegistry::KELIdMapper;
using Sim::EncodeVscsiName;
using Sim::Fault;
using Sim::IntKey;
using Sim::Op;

class IdMapper : public StatsFixture {
protected:
    static constexpr uint64_t kGroup = 2001;
    void SetUp() override {
        StatsFixture::SetUp();
        InstallTree(Sim::SchemaTree());
        // Handles are added under this group's key, which is why every expected log line names it
        // as 2001.
        tree->AddInstance(kWorldGroupsNode, {}, IntKey(kGroup));
    }
    // Adds a handle whose name record holds `record`.
    void AddHandle(uint64_t handle, std::vector<uint8_t> record) {
        tree->AddInstance(kVscsiNode, {IntKey(kGroup)}, IntKey(handle));
        tree->SetRecord(kVscsiNameNode, {IntKey(kGroup), IntKey(handle)}, std::move(record));
    }
    void AddHandle(uint64_t handle, const std::string& name) { AddHandle(handle, EncodeVscsiName(name)); }
    std::string Name(uint64_t handle) {
        // Seeded with a non-empty value so a call that wrote nothing shows up as "before" instead
        // of passing as an empty name.
        std::string name = "before";
        EXPECT_TRUE(mapper.GetVscsiName(kGroup, handle, name)) << handle;
        return name;
    }
    // The handle found for `name`, or -1 (and the output left alone) when there is none.
    long long Handle(const std::string& name) {
        // 99 marks an untouched output, so the check below would misjudge a real handle 99; no
        // test uses that number.
        unsigned long long handle = 99;
        const bool found = mapper.GetVscsiId(kGroup, name, handle);
        EXPECT_EQ(found, handle != 99) << name;
        return found ? static_cast<long long>(handle) : -1;
    }
    KELIdMapper mapper;
};

TEST_F(IdMapper, NamesAndHandlesRoundTrip) {
    AddHandle(8193, "web01-disk0");
    AddHandle(8195, "web01-disk1");
    AddHandle(9000, "shared");
    AddHandle(8000, "shared");
    EXPECT_EQ(Name(8195), "web01-disk1");
    tree->ResetCounters();
    EXPECT_EQ(Handle("web01-disk1"), 8195);
    // One listing, then one name read per handle up to the match.
    EXPECT_EQ(tree->NodeCounters(kVscsiNode).lists, 1u);
    EXPECT_EQ(tree->NodeCounters(kVscsiNameNode).gets, 2u);
    // 9000 was added before 8000, so the match follows listing order, not the lower handle.
    EXPECT_EQ(Handle("shared"), 9000) << "the first of two equal names wins";
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(IdMapper, NameRecordEdges) {
    const std::string sixteen = "0123456789abcdef";
    AddHandle(1, std::vector<uint8_t>(sixteen.begin(), sixteen.end()));
    AddHandle(2, "");
    AddHandle(3, std::vector<uint8_t>{'a', 'b', 'c'});  // a record shorter than the name size
    EXPECT_EQ(Name(1), "0123456789abcdef");  // no NUL: all of it
    EXPECT_EQ(Name(2), "");
    EXPECT_EQ(Name(3), "abc");  // the buffer was zero-filled before the read
    // Handle 1's sixteen-byte name does not match, so the empty string finds handle 2, whose
    // record is empty.
    EXPECT_EQ(Handle(""), 2);
    // A read that writes nothing gives an empty name, never bytes of an earlier call.
    tree->AddFault(MakeFault(Op::Get, kVscsiNameNode, Fault::Kind::CopyNothing));
    EXPECT_EQ(Name(1), "");
}

TEST_F(IdMapper, NoMatchIsLoggedAndLeavesTheOutput) {
    EXPECT_EQ(Handle("web01-disk0"), -1);  // no handle at all
    AddHandle(8193, "Web01-disk0");
    AddHandle(8194, "web01-disk0 ");
    EXPECT_EQ(Handle("web01-disk0"), -1);                  // case and trailing blank differ
    EXPECT_EQ(Handle("web01-disk0-and-more"), -1);         // longer than a record never matches
    // Each failed lookup logs one line at level 8 naming the group and the wanted name: one for
    // the empty tree, one for both near misses, one for the longer name.
    EXPECT_EQ(log.Entries(), (std::vector<LogEntry>{
                                 {"KELIdMapper", 8, "failed to get vscsi id for (2001:web01-disk0)"},
                                 {"KELIdMapper", 8, "failed to get vscsi id for (2001:web01-disk0)"},
                                 {"KELIdMapper", 8, "failed to get vscsi id for (2001:web01-disk0-and-more)"}}));
}

TEST_F(IdMapper, FailingReadsAndListings) {
    AddHandle(1, "target");
    AddHandle(2, "target");
    tree->AddFault(PathFault(Op::Get, kVscsiNameNode, {IntKey(kGroup), IntKey(1)}, "device gone"));
    std::string name = "kept";
    EXPECT_FALSE(mapper.GetVscsiName(kGroup, 1, name));
    EXPECT_EQ(name, "kept");
    EXPECT_EQ(Handle("target"), 2) << "a handle whose name cannot be read is skipped";
    const LogEntry gone{"KELIdMapper", 8, "failed to get vscsi name for (2001:1): device gone"};
    // One line comes from GetVscsiName's failed read and one from GetVscsiId skipping handle 1 on
    // its way to handle 2.
    EXPECT_EQ(log.Entries(), (std::vector<LogEntry>{gone, gone}));

    log.Clear();
    tree->ResetCounters();
    tree->AddFault(MakeFault(Op::List, kVscsiNode, Fault::Kind::ThrowKeel, "no such world group"));
    EXPECT_EQ(Handle("target"), -1);
    // A failed listing ends the lookup before any name is read, even though handle 1's read fault
    // is still installed.
    EXPECT_EQ(tree->NodeCounters(kVscsiNameNode).gets, 0u);
    EXPECT_EQ(Warnings(), Strings{"failed to list vscsi id for (2001:target): no such world group"});
}

TEST_F(IdMapper, OtherExceptionsPassThrough) {
    AddHandle(1, "target");
    unsigned long long handle = 5;
    tree->AddFault(MakeFault(Op::Get, kVscsiNameNode, Fault::Kind::ThrowOther));
    EXPECT_THROW(mapper.GetVscsiId(kGroup, "target", handle), std::runtime_error);
    tree->ClearFaults();
    tree->AddFault(MakeFault(Op::Bind, kVscsiNode));  // a KeelException outside the guarded listing
    EXPECT_ANY_THROW(mapper.GetVscsiId(kGroup, "target", handle));
    // Neither escaping exception wrote the output or a log line.
    EXPECT_EQ(handle, 5u);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(IdMapper, ClosedLevelWritesNothing) {
    log.SetLevels(0);
    const unsigned long before = Plinth::Testing::FormatCount();
    EXPECT_EQ(Handle("target"), -1);
    // With every level closed the message is never formatted at all, not merely held back at the
    // sink.
    EXPECT_EQ(Plinth::Testing::FormatCount(), before);
    EXPECT_TRUE(log.Entries().empty());
}

}  // namespace
