// Every exported entry of the retrieval, called by itself at the edges of what it admits, one row
// each on the small host: empty instance lists, the first and the last level, one- and two-level
// stats, the vNIC's VM level before its port, stats without attributes, wildcards at each level,
// numbers at the 64-bit limits, and arguments past what an entry admits. Each row checks the
// entry's result, what it leaves in its out-parameter (the accessor's path, the listed instances,
// the walk's working list), the values it appends after what the list held, and every message.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Keel/KeelException.h"
#include "Plinth/Testing.h"
#include "SmallHost.h"
#include "TarnCtl/Sysinfo.h"
#include "retrieval/GetStructWrapper.h"
#include "retrieval/UniqueStatKelPath.h"
#include "tarnstats/StatCatalogue.h"

namespace {

using namespace TestSupport;
using Sim::IntKey;
using StatsRegistry::StatInstanceValue;

// What one call of an entry gave.
struct Outcome {
    // Stays true for a walk, because GetStatValue reports no result; the other entries set it from
    // their return value.
    bool ok = true;
    // Holds the accessor's path for PrepareKelPath, the listed texts joined by Join for
    // RetrieveKelStatAttrInstance, the working list for a walk, and the key text or buffer summary
    // for the plain types.
    std::string out;  // the out-parameter, as text
    // Only the values an entry appended after the one earlier entry that Walk puts first.
    std::vector<Result> values;
    std::vector<LogEntry> messages;
};

// One table row: the text names the row in SCOPED_TRACE, the call runs the entry once, and each
// field of the expected Outcome is compared on its own, with messages compared against the log.
struct Row {
    const char* what;
    std::function<Outcome()> call;
    Outcome expected;
};

// Puts "|" only between texts, so {} gives "" and {"2001", "8195"} gives "2001|8195"; an empty
// list and a list of one empty text both give "".
std::string Join(const Strings& texts) {
    std::string out;
    for (const auto& t : texts) out += (out.empty() ? "" : "|") + t;
    return out;
}

// The accessor's path as the kernel prints it: taken from the failure of a read of no bytes.
std::string PathOf(TarnCtl::Util::Sysinfo& accessor) {
    // A zero-byte read into null makes the accessor fail, and its kernel message carries the path
    // between " with path " and the next ": ", e.g. "... with path [2001]: ..." gives "[2001]". If
    // no KeelException comes, "(read)" stands in the row's text, and no row expects it.
    try {
        accessor.Get(nullptr, 0);
    } catch (const Keel::Lib::KeelException& e) {
        const std::string text = e.GetMessage(0);
        const size_t from = text.find(" with path ") + std::strlen(" with path ");
        return text.substr(from, text.find(": ", from) - from);
    }
    return "(read)";
}

class EntryEdges : public SmallHostStats {
protected:
    // Ids outside [0, 70) borrow stat 3's node, so rows for -1 and 70 can still build an accessor
    // and pass a node, leaving the entry itself to refuse the id.
    static unsigned NodeOf(long statId) { return statIdMap[statId >= 0 && statId < 70 ? statId : 3]; }

    // A fresh accessor on the stat's node, so the path read back holds only what this call added;
    // count 0 leaves it at "[]".
    Outcome Prepare(long statId, const Strings& instances, unsigned count) {
        TarnCtl::Util::Sysinfo accessor(NodeOf(statId));
        Outcome o;
        o.ok = impl->PrepareKelPath(accessor, statId, instances, count);
        o.out = PathOf(accessor);
        return o;
    }
    Outcome List(long statId, const Strings& instances, unsigned attrIndex) {
        // Starts as "stale" so a row shows whether the call replaced the list (success or an empty
        // listing) or left it untouched (a refusal keeps "stale").
        Strings listed{"stale"};
        Outcome o;
        o.ok = impl->RetrieveKelStatAttrInstance(NodeOf(statId), statId, instances, attrIndex, listed);
        o.out = Join(listed);
        return o;
    }
    // A walk (GetStatValue) or a read (RetrieveStatValues), appending after one earlier entry, which
    // must stay first; a walk reports no result, its out-parameter is the working list.
    Outcome Walk(const std::set<long>& ids, long statId, const Strings& requested, Strings working,
                 unsigned level = 0, bool read = false) {
        Outcome o;
        // The earlier entry and its address are kept so that the check after the call can show the
        // entry did not replace or move what the list held.
        Plinth::RefVector<StatInstanceValue> values;
        values.Append(new StatInstanceValue);
        const StatInstanceValue* earlier = values[0].Get();
        if (read) {
            o.ok = impl->RetrieveStatValues(ids, statId, NodeOf(statId), requested, values);
        } else {
            // The working list is passed by value and changed in place by the walk; its final
            // texts become the out-parameter, e.g. "2018|8257" after both levels were wildcards.
            impl->GetStatValue(ids, statId, NodeOf(statId), requested, working, level, values);
            o.out = Join(working);
        }
        EXPECT_EQ(values[0].Get(), earlier);
        // Collect starts at index 1, skipping the earlier entry, so expected values list only what
        // this call appended.
        o.values = Collect(values, 1);
        return o;
    }
    Outcome Read(const std::set<long>& ids, long statId, const Strings& instances) {
        // A read takes no working list or level, so the empty list and 0 are only filler for
        // Walk's shared path.
        return Walk(ids, statId, instances, {}, 0, true);
    }
    static Outcome Ok(std::string out, std::vector<Result> values = {}, std::vector<LogEntry> messages = {}) {
        return {true, std::move(out), std::move(values), std::move(messages)};
    }
    // The rows show the key's form: the node's decimal text, then a line feed before each
    // instance, so node 0 with none gives "0" and UINT_MAX with {"", "a\nb"} gives
    // "4294967295\n\na\nb".
    static Outcome Key(unsigned node, const Strings& instances) {
        return {true, StatsRegistry::UniqueStatKelPath::GetUniqueKey(node, instances), {}, {}};
    }
    // A null buffer maps to {false, "null"}; otherwise the leading zero bytes are counted up to
    // the wrapper's size, so "404 of 404 zero" means the whole record was zeroed.
    static Outcome Wrapper(long size) {
        StatsRegistry::GetStructWrapper wrapper(size);
        if (wrapper.buffer == nullptr) return {false, "null", {}, {}};
        const auto* bytes = static_cast<const unsigned char*>(wrapper.buffer);
        size_t zeros = 0;
        while (zeros < static_cast<size_t>(wrapper.size) && bytes[zeros] == 0) ++zeros;
        return {true, std::to_string(zeros) + " of " + std::to_string(wrapper.size) + " zero", {}, {}};
    }
    // A refusal: one message, nothing read or appended (a walk reports no result).
    static Outcome Refused(const std::string& message, const std::string& out = "", bool ok = false) {
        return {ok, out, {}, {Stats(message)}};
    }

    // Built on each call so the lambdas capture this fixture's tree and impl; the rows run in
    // order against one tree, so an instance a row's call adds stays for every row after it.
    std::vector<Row> Rows() {
        return {
            // PrepareKelPath: the out-parameter is the accessor's path.
            {"path: count 0 reads no text", [=] { return Prepare(0, {"x", "y"}, 0); }, Ok("[]")},
            {"path: a stat without attributes", [=] { return Prepare(3, {}, 0); }, Ok("[]")},
            {"path: both levels", [=] { return Prepare(0, {"1001", "lun.a"}, 2); }, Ok("[1001, \"lun.a\"]")},
            {"path: the VM level before a port adds none",
             [=] { return Prepare(33, {"not*read", "50331649"}, 2); }, Ok("[50331649]")},
            {"path: signed 64-bit maximum", [=] { return Prepare(5, {"9223372036854775807"}, 1); },
             Ok("[9223372036854775807]")},
            {"path: signed 64-bit minimum", [=] { return Prepare(5, {"-9223372036854775808"}, 1); },
             Ok("[9223372036854775808]")},
            {"path: one past the signed maximum", [=] { return Prepare(5, {"9223372036854775808"}, 1); },
             Refused("failed to convert 9223372036854775808 to int", "[]")},
            {"path: the unsigned maximum", [=] { return Prepare(5, {"18446744073709551615"}, 1); },
             Refused("failed to convert 18446744073709551615 to int", "[]")},
            {"path: a failure at the last level keeps the first", [=] { return Prepare(7, {"2001", "x"}, 2); },
             Refused("failed to convert x to int", "[2001]")},
            {"path: count past the list", [=] { return Prepare(0, {"1001"}, 2); },
             Refused("level 1 of stat 0 out of range [0, 1)", "[]")},
            {"path: a list past the stat's levels", [=] { return Prepare(5, {"1001", "x"}, 1); },
             Refused("request for stat 5 has 2 instances, expect 1", "[]")},
            {"path: stat id -1", [=] { return Prepare(-1, {}, 0); },
             Refused("invalid statId: 4294967295; expect [0, 70)", "[]")},

            // RetrieveKelStatAttrInstance: the out-parameter held "stale" before the call.
            {"list: an empty list on a one-level stat", [=] { return List(11, {}, 0); }, Ok("hba0")},
            {"list: an empty list lists the stat's own node, at its last level", [=] { return List(0, {}, 1); },
             {false, "", {}, {Stats("failed to list attribute instance: " + KernelText(1562, {}, true)),
                               Stats("stat Id: 0, index: 1, type: 1")}}},
            {"list: the first level", [=] { return List(0, {"*", "*"}, 0); }, Ok("1001|1018")},
            {"list: a key past the signed range comes back as its unsigned text",
             [=] {
                 // A world key above the signed 64-bit range, added under node 1561; it stays for
                 // the next row, which names it at level 0 and is refused when the path is built.
                 tree->AddInstance(1561, {}, IntKey(9223372036854775808ull));
                 return List(0, {"*", "*"}, 0);
             },
             Ok("1001|1018|9223372036854775808")},
            {"list: below a key past the signed range", [=] { return List(0, {"9223372036854775808", "*"}, 1); },
             Refused("failed to convert 9223372036854775808 to int", "stale")},
            {"list: the last level below a fixed world", [=] { return List(0, {"1018", "*"}, 1); }, Ok("lun.b")},
            {"list: the ports below the VM level", [=] { return List(33, {"moid-a", "*"}, 1); },
             Ok("50331649|50331650")},
            {"list: past the stat's levels", [=] { return List(11, {}, 1); },
             Refused("level 1 of stat 11 out of range [0, 1)", "stale")},
            {"list: at the list's size", [=] { return List(0, {"1001"}, 1); },
             Refused("level 1 of stat 0 out of range [0, 1)", "stale")},
            {"list: a stat without attributes", [=] { return List(3, {}, 0); },
             Refused("level 0 of stat 3 out of range [0, 0)", "stale")},
            {"list: stat id 70", [=] { return List(70, {}, 0); },
             Refused("invalid statId: 70; expect [0, 70)", "stale")},

            // GetStatValue: the out-parameter is the working list after the walk.
            {"walk: a stat without attributes reads its set once", [=] { return Walk({3, 4}, 3, {}, {}); },
             Ok("", {R(3, {}), R(4, {})})},
            {"walk: wildcards at both levels", [=] { return Walk({7}, 7, {"*", "*"}, {"*", "*"}); },
             {true, "2018|8257",
              {R(7, {"2001", "alpha-disk0"}), R(7, {"2001", "alpha-disk1"}), R(7, {"2018", "beta-disk0"})},
              {Trace("attr list count 2"), Trace("attr list count 2"), Trace("attr list count 1")}}},
            {"walk: from the last level, the first kept", [=] { return Walk({7}, 7, {"2001", "*"}, {"2001", "*"}, 1); },
             {true, "2001|8195", {R(7, {"2001", "alpha-disk0"}), R(7, {"2001", "alpha-disk1"})},
              {Trace("attr list count 2")}}},
            {"walk: a named disk below a fixed world",
             [=] { return Walk({7, 8}, 7, {"2001", "alpha-disk1"}, {"2001", "alpha-disk1"}); },
             Ok("2001|8195", {R(7, {"2001", "alpha-disk1"}), R(8, {"2001", "alpha-disk1"})})},
            {"walk: the ports below the VM level keep its text",
             [=] { return Walk({33}, 33, {"moid-a", "*"}, {"moid-a", "*"}); },
             {true, "moid-a|50331650",
              {{33, {"moid-a", "50331649"}, Sim::ValueOf(host, 33, {"*", "50331649"})},
               {33, {"moid-a", "50331650"}, Sim::ValueOf(host, 33, {"*", "50331650"})}},
              {Trace("attr list count 2")}}},
            {"walk: an empty listing at the last level",
             [=] {
                 // World 1099 gets no disks, so the level-1 listing is empty: the walk reads
                 // nothing, logs a count of 0, and its working list keeps "*" at the last level
                 // ("1099|*").
                 tree->AddInstance(1561, {}, IntKey(1099));
                 return Walk({0}, 0, {"1099", "*"}, {"1099", "*"}, 1);
             },
             {true, "1099|*", {}, {Trace("attr list count 0")}}},
            {"walk: from past the last level, one read of the working list",
             [=] { return Walk({5}, 5, {"*"}, {"1018"}, 1); }, Ok("1018", {R(5, {"1018"})})},
            {"walk: no stat id wanted", [=] { return Walk({}, 5, {"1001"}, {"1001"}); }, Ok("1001")},
            {"walk: ids past the catalogue wanted too",
             [=] { return Walk({-1, 5, 1000}, 5, {"1001"}, {"1001"}); }, Ok("1001", {R(5, {"1001"})})},
            {"walk: a working list shorter than the requested one", [=] { return Walk({5}, 5, {"1001"}, {}); },
             Refused("working list of stat 5 has 0 instances, expect 1", "", true)},
            {"walk: a list past the stat's levels", [=] { return Walk({5}, 5, {"1001", "x"}, {"1001", "x"}); },
             Refused("request for stat 5 has 2 instances, expect 1", "1001|x", true)},
            {"walk: stat id -1", [=] { return Walk({5}, -1, {}, {}); },
             Refused("invalid statId: 4294967295; expect [0, 70)", "", true)},

            // RetrieveStatValues.
            {"read: a partial path", [=] { return Read({7}, 7, {"2001"}); },
             Refused("failed to get kel stat set: " + KernelText(1580, {IntKey(2001)}))},
            {"read: the signed maximum names no instance", [=] { return Read({5}, 5, {"9223372036854775807"}); },
             Refused("failed to get kel stat set: " + KernelText(1573, {IntKey(9223372036854775807ull)}))},
            {"read: no stat id wanted", [=] { return Read({}, 3, {}); }, Ok("")},
            {"read: a list past the stat's levels", [=] { return Read({5}, 5, {"1001", "x"}); },
             Refused("request for stat 5 has 2 instances, expect 1")},
            {"read: stat id 70", [=] { return Read({70}, 70, {}); }, Refused("invalid statId: 70; expect [0, 70)")},

            // The plain exported types.
            {"key: node 0 without instances", [] { return Key(0, {}); }, Ok("0")},
            {"key: the largest node, an empty text and a line feed", [] { return Key(UINT_MAX, {"", "a\nb"}); },
             Ok("4294967295\n\na\nb")},
            {"buffer: size 0", [] { return Wrapper(0); }, {false, "null", {}, {}}},
            {"buffer: a negative size", [] { return Wrapper(LONG_MIN); }, {false, "null", {}, {}}},
            {"buffer: one byte", [] { return Wrapper(1); }, Ok("1 of 1 zero")},
            {"buffer: the largest record", [] { return Wrapper(4 + 16 * 25); }, Ok("404 of 404 zero")},
        };
    }
};

TEST_F(EntryEdges, EachEntryAtTheEdgesOfWhatItAdmits) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.what);
        // Cleared per row so that each row's messages are compared alone, not with those of the
        // rows before it.
        log.Clear();
        // Counted before and after so that each row must free every object its call created, on
        // refusal as well as on success.
        const long objects = Plinth::Testing::LiveObjects();
        const Outcome got = row.call();
        EXPECT_EQ(got.ok, row.expected.ok);
        EXPECT_EQ(got.out, row.expected.out);
        EXPECT_EQ(got.values, row.expected.values);
        // On a mismatch, prints the whole log as text, since the gtest output of the entries alone
        // is hard to read.
        EXPECT_EQ(log.Entries(), row.expected.messages) << ToString(log.Entries());
        EXPECT_EQ(Plinth::Testing::LiveObjects(), objects);
    }
}

}  // namespace
