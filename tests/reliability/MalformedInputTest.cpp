// Malformed requests and kernel records, one row each on a fresh tree of a small host: the
// requests and a change to the tree, every message written, in order, and the surviving results.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/RecordEncoders.h"
#include "tarnstats/KernelRecords.h"
#include "SmallHost.h"
#include "Plinth/Testing.h"

namespace {

using namespace TestSupport;
using namespace StatsRegistry::KernelRecords;
using Sim::EncodeStatSet;
using Sim::Fault;
using Sim::IntKey;
using Sim::Op;
using Sim::StrKey;
using Sim::Tree;

// One case of the table: the requests of one GetStatValues call, an optional edit made to the
// freshly built tree before the call, the whole log the call must write in that order, and the
// results that must come out of it.
struct Row {
    const char* what;
    std::vector<Request> requests;
    std::function<void(Tree&)> change;  // may be empty
    std::vector<LogEntry> messages;
    std::vector<Result> survivors;
};

// Adds only the table; the test uses the small-host fixture's host, tree, stats and log.
class MalformedInput : public SmallHostStats {
protected:

    std::vector<Row> Rows() const {
        // The explicit length of seven keeps the NUL and the "b" after it; built from a plain C
        // string, it would stop at the NUL and become "lun.a", which the same row expects to
        // survive.
        const std::string nul("lun.a\0b", 7);
        const std::string overlong(5000, 'L');
        // Across the rows, a bad request logs at most its own messages and is dropped, while the
        // other requests in the same call still give values. A survivor written as {id, instances,
        // value} keeps the request's own instance text: " +1001" is reported beside the value read
        // for world 1001. The id -1 is reported as 4294967295, its 32-bit unsigned form.
        std::vector<Row> rows = {
            {"stat id one past the last", {{70, {}}, {3, {}}}, {}, {Stats("invalid statId: 70; expect [0, 70)")},
             {R(3, {})}},
            {"negative stat id", {{-1, {"1"}}}, {}, {Stats("invalid statId: 4294967295; expect [0, 70)")}, {}},
            {"more instances than attributes", {{5, {"1001", "x"}}, {5, {"1001"}}}, {},
             {Stats("request for stat 5 has 2 instances, expect 1")}, {R(5, {"1001"})}},
            {"fewer instances than attributes", {{0, {"1001"}}}, {},
             {Stats("request for stat 0 has 1 instances, expect 2")}, {}},
            {"empty reference", {{0, {}, true}, {3, {}}}, {}, {Stats("empty request reference at index 0 skipped")},
             {R(3, {})}},
            {"blank, sign and trailing letters read as the number; results keep the text",
             {{5, {" +1001"}}, {5, {"1018xyz"}}}, {}, {},
             {{5, {" +1001"}, V(5, {"1001"})}, {5, {"1018xyz"}, V(5, {"1018"})}}},
            {"negative world id names no instance", {{5, {"-1"}}, {5, {"1018"}}}, {},
             {Stats("failed to get kel stat set: " + KernelText(1573, {IntKey(~0ull)}))}, {R(5, {"1018"})}},
            {"two asterisks are no wildcard", {{2, {"**"}}}, {},
             {Stats("failed to get kel stat set: " + KernelText(1566, {StrKey("**")}))}, {}},
            {"NUL inside a string instance", {{2, {nul}}, {2, {"lun.a"}}}, {},
             {Stats("failed to get kel stat set: " + KernelText(1566, {StrKey(nul)}))}, {R(2, {"lun.a"})}},
            {"overlong string instance", {{2, {overlong}}}, {},
             {Stats("failed to get kel stat set: " + KernelText(1566, {StrKey(overlong)}))}, {}},
            {"line feeds joining two lists to one key",
             {{0, {"1001\nx", "y"}}, {1, {"1001", "x\ny"}}},
             [](Tree& t) {
                 t.AddInstance(1562, {IntKey(1001)}, StrKey("y"));
                 t.AddInstance(1562, {IntKey(1001)}, StrKey("x\ny"));
                 // "1001\nx" is read as world 1001, as "1018xyz" is read as 1018. So the first
                 // request reads (1001, "y") and gets 11, and the second reads (1001, "x\ny") and
                 // gets 22. Both instance lists joined by line feeds give "1001\nx\ny", yet each
                 // request keeps its own value.
                 t.SetRecord(1562, {IntKey(1001), StrKey("y")}, EncodeStatSet(1, {{0, 11}}));
                 t.SetRecord(1562, {IntKey(1001), StrKey("x\ny")}, EncodeStatSet(1, {{1, 22}}));
             },
             {},
             {{0, {"1001\nx", "y"}, 11}, {1, {"1001", "x\ny"}, 22}}},
            {"wildcard on the VM moid level", {{33, {"*", "*"}}}, {},
             {Stats("failed to list attribute instance: " + KernelText(1629, {}, true)), Stats("stat Id: 33, index: 0, type: 1")},
             {}},
            {"VM moid text is not read, asterisks and all", {{33, {"any*moid", "50331650"}}}, {}, {},
             {{33, {"any*moid", "50331650"}, V(33, {"*", "50331650"})}}},
            {"unknown device name", {{7, {"2001", "nope"}}}, {}, {Mapper("failed to get vscsi id for (2001:nope)")}, {}},
            {"device name differing in case", {{7, {"2001", "ALPHA-disk0"}}}, {},
             {Mapper("failed to get vscsi id for (2001:ALPHA-disk0)")}, {}},
            {"device name of another world", {{7, {"2018", "alpha-disk0"}}, {7, {"2018", "beta-disk0"}}}, {},
             {Mapper("failed to get vscsi id for (2018:alpha-disk0)")}, {R(7, {"2018", "beta-disk0"})}},
            {"world text of a disk that is no number", {{7, {"x", "alpha-disk0"}}}, {},
             {Stats("failed to convert x to int")}, {}},
            {"count larger than the record's room", {{3, {}}, {4, {}}},
             [](Tree& t) { t.SetRecord(1569, {}, EncodeStatSet(9, {{3, 30}, {4, 40}})); },
             {Stats("stat set record of node 1569 counts 9 stats, room for 2")},
             {{3, {}, 30}, {4, {}, 40}}},
            {"duplicated id", {{3, {}}}, [](Tree& t) { t.SetRecord(1569, {}, EncodeStatSet(2, {{3, 31}, {3, 32}})); }, {},
             {{3, {}, 31}, {3, {}, 32}}},
            {"foreign id and id with upper bits set", {{3, {}}, {4, {}}},
             [](Tree& t) { t.SetRecord(1569, {}, EncodeStatSet(2, {{5, 1}, {(1ull << 32) | 3, 2}})); }, {}, {}},
            {"missing ids and a zero count", {{3, {}}, {11, {"hba0"}}},
             [](Tree& t) {
                 // A count of zero hides both entries that follow it, so neither stat 3 nor stat 4
                 // comes out. The hba0 record holds only stat 12, so stat 11 finds nothing.
                 // Neither case writes a message.
                 t.SetRecord(1569, {}, EncodeStatSet(0, {{3, 1}, {4, 2}}));
                 t.SetRecord(1590, {StrKey("hba0")}, EncodeStatSet(1, {{12, 5}}));
             },
             {}, {}},
            {"record shorter than its type", {{3, {}}, {4, {}}},
             [](Tree& t) { t.SetRecord(1569, {}, std::vector<uint8_t>{2, 0, 0, 0}); }, {}, {}},
            {"record never written", {{3, {}}},
             [](Tree& t) { t.AddFault(MakeFault(Op::Get, 1569, Fault::Kind::CopyNothing)); },
             {}, {}},
            {"device name without NUL", {{7, {"2018", "*"}}},
             [](Tree& t) {
                 // Nineteen bytes with no terminating NUL. The row expects the name cut to its
                 // first 16 bytes, while the value stays the one read for beta-disk0.
                 const char name[] = "abcdefghijklmnopQRS";
                 t.SetRecord(kVscsiNameNode, {IntKey(2018), IntKey(8257)}, std::vector<uint8_t>(name, name + 19));
             },
             {Trace("attr list count 1")},
             {{7, {"2018", "abcdefghijklmnop"}, V(7, {"2018", "beta-disk0"})}}},
            {"unreadable record", {{3, {}}, {5, {"1001"}}},
             [](Tree& t) { t.AddFault(PathFault(Op::Get, 1569, {}, "device busy")); },
             {Stats("failed to get kel stat set: device busy")}, {R(5, {"1001"})}},
            {"unreadable device name", {{7, {"2001", "*"}}},
             [](Tree& t) { t.AddFault(PathFault(Op::Get, kVscsiNameNode, {IntKey(2001), IntKey(8195)}, "stale")); },
             {Trace("attr list count 2"), Mapper("failed to get vscsi name for (2001:8195): stale")},
             {R(7, {"2001", "alpha-disk0"})}},
            {"failing listing ends only its branch", {{0, {"*", "*"}}},
             [](Tree& t) { t.AddFault(PathFault(Op::List, 1562, {IntKey(1001)}, "gone")); },
             {Trace("attr list count 2"), Stats("failed to list attribute instance: gone"),
              Stats("stat Id: 0, index: 1, type: 1"), Trace("attr list count 1")},
             {R(0, {"1018", "lun.b"})}},
            {"count larger than the room of a stat without a set", {{2, {"lun.a"}}},
             [](Tree& t) { t.SetRecord(1566, {StrKey("lun.a")}, EncodeStatSet(3, {{2, 22}, {2, 23}, {2, 24}})); },
             {Stats("stat set record of node 1566 counts 3 stats, room for 1")}, {{2, {"lun.a"}, 22}}},
        };
        // Only with a 64-bit long does the literal become this id without loss; the request is
        // rejected with 5 in the message, and nothing survives.
        if (sizeof(long) == 8) {  // the low 32 bits of this id say 5
            rows.push_back({"stat id past 32 bits", {{static_cast<long>(4294967301ll), {"1001"}}}, {},
                            {Stats("invalid statId: 5; expect [0, 70)")}, {}});
        }
        return rows;
    }
};

// Each row gets a newly built and installed tree, so records and faults set by one row never reach
// the next.
TEST_F(MalformedInput, EachRowLogsItsMessagesAndKeepsItsSurvivors) {
    const auto rows = Rows();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        InstallTree(Sim::BuildTree(host));
        // Calling an empty std::function throws std::bad_function_call, so rows without an edit
        // skip it.
        if (row.change) row.change(*tree);
        // Cleared after the install and the edit, so that only the call's own messages are
        // compared.
        log.Clear();
        // Equal counts after ValuesOf mean the call released every object it made, malformed
        // records included.
        const long objects = Plinth::Testing::LiveObjects();
        EXPECT_EQ(ValuesOf(*stats, row.requests), row.survivors);
        EXPECT_EQ(log.Entries(), row.messages) << ToString(log.Entries());
        EXPECT_EQ(Plinth::Testing::LiveObjects(), objects);
    }
}

}  // namespace
