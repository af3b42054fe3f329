// The exporter's parts: the naming table against the catalogue, unit conversion, the exposition
// writer, listen addresses, and the sharing of one collection among concurrent scrapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "sim/SimulatedHost.h"
#include "sim/StatIds.h"
#include "exporter/Collection.h"
#include "exporter/Collector.h"
#include "client/Exposition.h"
#include "client/MetricTable.h"
#include "client/OpenMetrics.h"
#include "exporter/Log.h"
#include "exporter/Routes.h"
#include "exporter/Server.h"
#include "exporter/WebConfig.h"
#include "client/CodeTexts.h"
#include "tarnstats/KELStats.h"
#include "tarnstats/StatCatalogue.h"
#include "tarnstats/SysinfoSchema.h"

namespace {

using namespace Exporter;
using namespace Client;

// Builds a fresh stat list through the factory; the records stay alive after the KELStats
// reference is dropped because the returned list holds them.
Plinth::RefVector<StatsRegistry::StatDef> StatList() {
    Plinth::Ref<StatsRegistry::KELStats> stats;
    StatsRegistry::KELStatsFactory::GetKELStats(stats);
    Plinth::RefVector<StatsRegistry::StatDef> defs;
    stats->GetStatsList(defs);
    return defs;
}

TEST(MetricTable, AgreesWithTheCatalogue) {
    const auto defs = StatList();
    // One metric per catalogue stat, with the table index equal to the stat id.
    ASSERT_EQ(defs.size(), static_cast<std::size_t>(kMetricCount));
    // Ids in order and families unique: gen_metrics.py refuses a table without them at build time.
    std::map<int32_t, std::string> labelOfAttribute;  // catalogue attribute id -> label
    for (long id = 0; id < kMetricCount; ++id) {
        const MetricDef& m = kMetricTable[id];
        const StatsRegistry::StatDef& def = *defs[static_cast<std::size_t>(id)];
        SCOPED_TRACE(m.family);
        // The stat key is the catalogue name, "@", and the text of the stat's object type.
        EXPECT_EQ(m.stat, def.name + "@" + Client::ObjectTypeText(statMetadataTab[id].objectType));
        EXPECT_EQ(m.unit, statMetadataTab[id].unit);
        // Counts the VM level the stat list adds before a vNIC port too, so a vNIC stat has one
        // label more than its catalogue attributes.
        ASSERT_EQ(m.labelCount, def.attributes.size()) << "one label per attribute level";
        // The same key has the same label everywhere: per catalogue attribute, and "vm" for the
        // VM level the stat list puts before a vNIC port.
        unsigned catalogueLevel = 0;
        // catalogueLevel advances only on levels that come from the catalogue: for a vNIC stat
        // with levels [vm, port], level 0 is the added VM level and level 1 maps to
        // attributeIds[0].
        for (unsigned level = 0; level < m.labelCount; ++level) {
            if (def.attributes[level].idMapType == StatsRegistry::SR_IDMAPTYPE_VM_MOID) {
                EXPECT_STREQ(m.labels[level], "vm");
                continue;
            }
            const int32_t attribute = statMetadataTab[id].attributeIds[catalogueLevel++];
            // emplace keeps the first label seen for an attribute, so comparing with it catches
            // any later stat that labels the same attribute differently.
            const auto known = labelOfAttribute.emplace(attribute, m.labels[level]).first;
            EXPECT_EQ(known->second, m.labels[level]) << "attribute " << attribute;
        }
    }
    // Attributes of one meaning share a label across sets: the world group keys of the virtual
    // disk and VM network sets, and the LUN, adapter, path and pNIC names.
    std::map<std::string, std::set<std::string>> labelsByName;
    // Groups the labels by attribute name; a name with two labels fails below.
    for (const auto& [attribute, label] : labelOfAttribute) labelsByName[statAttributesTab[attribute].name].insert(label);
    for (const auto& [name, labels] : labelsByName) EXPECT_EQ(labels.size(), 1u) << name;
}

TEST(MetricTable, ValuesAreConvertedExactlyToBaseUnits) {
    using namespace StatsRegistry;
    struct Case {
        int64_t value;
        int32_t unit;
        const char* text;
    } cases[] = {
        {37, SR_UNIT_PERCENT, "0.37"},           {100, SR_UNIT_PERCENT, "1"},
        {-1, SR_UNIT_PERCENT, "-0.01"},          {0, SR_UNIT_PERCENT, "0"},
        {-100, SR_UNIT_PERCENT, "-1"},           {1500, SR_UNIT_MILLISECOND, "1.5"},
        {1234567, SR_UNIT_MILLISECOND, "1234.567"}, {1000, SR_UNIT_MICROSECOND, "0.001"},
        {5, SR_UNIT_MICROSECOND, "0.000005"},    {INT64_MIN, SR_UNIT_MICROSECOND, "-9223372036854.775808"},
        {3, SR_UNIT_KILOBYTE, "3072"},           {-2, SR_UNIT_MEGABYTEPERSECOND, "-2097152"},
        {2400, SR_UNIT_MEGAHERTZ, "2400000000"}, {INT64_MAX, SR_UNIT_NUMBER, "9223372036854775807"},
        {412, SR_UNIT_WATT, "412"},              {-3, SR_UNIT_NUMBER, "-3"},
        {0, SR_UNIT_MEGAHERTZ, "0"},
    };
    // Percent is divided by 100, milliseconds by 1000, microseconds by a million; kilobytes are
    // multiplied by 1024 and megabytes per second by 1048576 (-2 gives -2097152), megahertz by a
    // million; trailing zeros are dropped (100 % gives "1"); INT64_MIN microseconds stays exact;
    // watts and plain numbers pass unchanged.
    for (const Case& c : cases) EXPECT_EQ(BaseUnitValue(c.value, c.unit), c.text) << c.value << " unit " << c.unit;
    // A product beyond 64 bits is written in floating point, which the format accepts.
    EXPECT_DOUBLE_EQ(std::stod(BaseUnitValue(INT64_MAX, SR_UNIT_KILOBYTE)), 9223372036854775807.0 * 1024);
}

TEST(MetricsWriter, FamiliesInStatOrderOnceEachWithEscapedLabels) {
    MetricsWriter writer;
    // Add takes a stat id, the label values by level and the raw value; stat 33 is written as vNIC
    // and stat 7 as virtual disk throughput, in kilobytes, so 2 becomes 2048.
    writer.Add(33, {"moid-1", "7"}, 2);
    writer.Add(7, {"10", "d\"0\\\n"}, 1);
    writer.Add(33, {"moid-1", "8"}, 3);
    // The first value for a label set wins: 2048 is written, not 99 * 1024.
    writer.Add(33, {"moid-1", "7"}, 99);  // the same labels again: dropped
    Client::HostObjects host;
    host.vms.push_back(Client::Vm{"moid-1", "", {11}, 12, {7, 8}});
    // With no worlds known, world_id is written empty.
    host.vms.push_back(Client::Vm{"m\"2", "", {}, 13, {}});  // worlds unknown
    writer.AddVmInfo(host);
    std::string text;
    writer.Print(text);
    // Families come in stat id order (7 before 33, although 33 was added first), HELP and TYPE
    // once per family, samples in the order added, and the VM info family last.
    EXPECT_EQ(text,
              "# HELP tarnstats_vdisk_throughput_bytes_per_second I/O rate of a virtual disk, in bytes per second.\n"
              "# TYPE tarnstats_vdisk_throughput_bytes_per_second gauge\n"
              "tarnstats_vdisk_throughput_bytes_per_second{world_group_id=\"10\",disk=\"d\\\"0\\\\\\n\"} 1024\n"
              "# HELP tarnstats_vnic_throughput_bytes_per_second Average I/O rate of a virtual NIC, in bytes per second.\n"
              "# TYPE tarnstats_vnic_throughput_bytes_per_second gauge\n"
              "tarnstats_vnic_throughput_bytes_per_second{vm=\"moid-1\",vnic_port_id=\"7\"} 2048\n"
              "tarnstats_vnic_throughput_bytes_per_second{vm=\"moid-1\",vnic_port_id=\"8\"} 3072\n"
              "# HELP tarnstats_vm_info A VM known to the host, by managed object id, world id and world group id; value 1.\n"
              "# TYPE tarnstats_vm_info gauge\n"
              "tarnstats_vm_info{vm=\"moid-1\",world_id=\"11\",world_group_id=\"12\"} 1\n"
              "tarnstats_vm_info{vm=\"m\\\"2\",world_id=\"\",world_group_id=\"13\"} 1\n");
}

TEST(ListenAddress, AcceptsHostAndPortFormsOnly) {
    struct Case {
        const char* text;
        const char* host;  // null: refused
        int port;
    } cases[] = {
        {"127.0.0.1:9940", "127.0.0.1", 9940}, {":9940", "", 9940}, {"[::1]:0", "::1", 0},
        {"localhost:65535", "localhost", 65535}, {"9940", nullptr, 0},     {"::1:80", nullptr, 0},
        {"127.0.0.1:65536", nullptr, 0},         {"127.0.0.1:", nullptr, 0}, {"127.0.0.1:-1", nullptr, 0},
    };
    // Refused: a bare port, an IPv6 host without brackets, a port above 65535, an empty port and a
    // negative one; an empty host is accepted and brackets are stripped from the host.
    for (const Case& c : cases) {
        if (c.host == nullptr) {
            EXPECT_THROW(ParseListenAddress(c.text), ServeError) << c.text;
            continue;
        }
        const ListenAddress a = ParseListenAddress(c.text);
        EXPECT_EQ(a.host, c.host) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
    }
}

TEST(CollectParameters, TakesEveryCollectValueRawOrEncodedAndNothingElse) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"", {}},
        {"collect[]=a", {"a"}},
        {"collect%5B%5D=a&x=1&collect[]=b", {"a", "b"}},
        {"collect%5b%5d=c&", {"c"}},
        {"xcollect[]=a&collect=b&collect[]&collectx=c", {"b"}},
    };
    // Only parameters named exactly "collect[]" (raw or percent-encoded, either case of hex
    // digits) or "collect" with an "=" count; "collect[]" without a value, names with extra
    // characters and a trailing "&" give nothing, and order is kept.
    for (const auto& [query, names] : cases) EXPECT_EQ(CollectParameters(query), names) << query;
}

TEST(OpenMetrics, NegotiatedByTheAcceptHeadersQualities) {
    const std::pair<const char*, bool> cases[] = {
        {"", false},
        {"*/*", false},
        {"text/plain;version=0.0.4", false},
        {"application/openmetrics-text", true},
        {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;q=0.75,"
         "text/plain;version=0.0.4;q=0.5,*/*;q=0.1", true},
        {"application/openmetrics-text; version=1.0.0; q=0.2, text/plain", false},
        {"text/plain;q=0.5, application/openmetrics-text;q=0.5", true},
        {"application/openmetrics-text;version=0.0.1", false},
        {"application/openmetrics-text;q=0", false},
    };
    for (const auto& [accept, open] : cases) EXPECT_EQ(PrefersOpenMetrics(accept), open) << accept;
}

TEST(OpenMetrics, CountersLoseTotalInTheirFamilyAndUnitsAreNamed) {
    std::string out = "kept\n";
    // Appends to what out already holds and ends with "# EOF".
    AppendOpenMetrics(out,
                      "# HELP a_total Said \"a\".\n# TYPE a_total counter\na_total{x=\"1\"} 3\n"
                      "# HELP b_seconds B.\n# TYPE b_seconds gauge\nb_seconds 0.5\n"
                      "# HELP c_total_ratio C.\n# TYPE c_total_ratio gauge\nc_total_ratio 1\n");
    // A counter's HELP and TYPE lose "_total" while its samples keep it; quotes in HELP text are
    // escaped; gauges ending in a unit suffix such as "_seconds" or "_ratio" get a UNIT line;
    // "c_total_ratio" is a gauge, so its "_total" stays.
    EXPECT_EQ(out,
              "kept\n# HELP a Said \\\"a\\\".\n# TYPE a counter\na_total{x=\"1\"} 3\n"
              "# HELP b_seconds B.\n# TYPE b_seconds gauge\n# UNIT b_seconds seconds\nb_seconds 0.5\n"
              "# HELP c_total_ratio C.\n# TYPE c_total_ratio gauge\n# UNIT c_total_ratio ratio\nc_total_ratio 1\n# EOF\n");
}

TEST(Log, LinesAreLogfmtOrJsonWithEveryValueEscaped) {
    // A fixed instant whose millisecond part is 7, to show the three-digit ".007" in the
    // timestamp.
    const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1796705005007));
    struct Case {
        LogFormat format;
        LogLevel level;
        const char* message;
        LogFields fields;
        const char* line;
    } cases[] = {
        {LogFormat::kLogfmt, LogLevel::kInfo, "listening", {}, "ts=2026-12-08T04:43:25.007Z level=info msg=listening"},
        {LogFormat::kLogfmt, LogLevel::kWarn, "a b", {{"path", "/m=1"}, {"empty", ""}, {"q", "x\"\\\n\x01\xc3"}},
         "ts=2026-12-08T04:43:25.007Z level=warn msg=\"a b\" path=\"/m=1\" empty=\"\" q=\"x\\\"\\\\\\n\\u0001\\u00c3\""},
        {LogFormat::kJson, LogLevel::kError, "a \"b\"", {{"code", 401}, {"peer", "[::1]:5\t"}, {"s", 0.25}, {"t", "401"}},
         "{\"ts\":\"2026-12-08T04:43:25.007Z\",\"level\":\"error\",\"msg\":\"a \\\"b\\\"\",\"code\":401,"
         "\"peer\":\"[::1]:5\\t\",\"s\":0.25,\"t\":\"401\"}"},
        {LogFormat::kJson, LogLevel::kDebug, "", {}, "{\"ts\":\"2026-12-08T04:43:25.007Z\",\"level\":\"debug\",\"msg\":\"\"}"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatLogLine(c.format, at, c.level, c.message, c.fields), c.line);
    // Parsing takes only the exact lowercase names; case differences and other spellings are
    // refused.
    for (const char* bad : {"", "INFO", "warning", "json"}) EXPECT_FALSE(ParseLogLevel(bad)) << bad;
    for (const char* bad : {"", "JSON", "text", "info"}) EXPECT_FALSE(ParseLogFormat(bad)) << bad;
    EXPECT_EQ(ParseLogFormat("json"), LogFormat::kJson);
    EXPECT_EQ(ParseLogLevel("warn"), LogLevel::kWarn);
    // Below the level nothing is written; `always` writes whatever the level; the lines are all out
    // once the log is gone.
    std::ostringstream out;
    {
        // At warn, the info line is dropped, the debug line passes only because its always flag is
        // set, and the error line passes.
        Log log(out, LogFormat::kLogfmt, LogLevel::kWarn);
        log.Write(LogLevel::kInfo, "dropped");
        log.Write(LogLevel::kDebug, "kept", {}, true);
        log.Write(LogLevel::kError, "kept");
    }
    const std::string text = out.str();
    // Read after the log's scope ends, when both lines must be out.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_EQ(text.find("dropped"), std::string::npos) << text;
}

TEST(SharedCollection, ScrapesShareACollectionAndTakeWhatIsDoneAtTheirDeadline) {
    std::atomic<int> steps{0};
    std::atomic<bool> release{false};
    // Arguments: the collector names, a maker of host objects, a step per collector index, and a
    // tail appended after the collectors' text; collector 1 spins until release is set.
    SharedCollection shared({"a", "b"}, [] { return std::make_shared<Client::HostObjects>(); },
                            [&](std::size_t i, const Client::HostObjects&) {
                                ++steps;
                                while (i == 1 && !release.load()) std::this_thread::yield();
                                return CollectorResult{i == 0 ? "a" : "b", true, 0.5, i == 0 ? "A\n" : "B\n"};
                            },
                            [](const Client::HostObjects&) { return std::string("T\n"); });
    const auto later = Clock::now() + std::chrono::seconds(30);
    // At its deadline a scrape gets the finished collector and the unfinished one as failed.
    const auto early = shared.Get(Clock::now() + std::chrono::milliseconds(100));
    // Collector 0 finished within 100 ms, collector 1 did not: the body holds A and the tail only.
    EXPECT_EQ(early->body, "A\nT\n");
    ASSERT_EQ(early->collectors.size(), 2u);
    EXPECT_TRUE(early->collectors[0].success);
    EXPECT_FALSE(early->collectors[1].success);
    // Scrapes arriving meanwhile join the same collection.
    std::vector<std::shared_ptr<const Collection>> got(3);
    std::vector<std::thread> scrapes;
    // Collector 1 is still spinning from the first collection, so these scrapes join that
    // collection instead of starting one, as the count of 1 and two steps show.
    for (std::size_t i = 0; i < got.size(); ++i) scrapes.emplace_back([&, i] { got[i] = shared.Get(later); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release = true;
    for (auto& t : scrapes) t.join();
    EXPECT_EQ(shared.Count(), 1u);
    EXPECT_EQ(steps.load(), 2);
    for (const auto& g : got) EXPECT_EQ(g->body, "A\nB\nT\n");
    // The next scrape starts a new collection; one whose deadline has passed starts no collector.
    EXPECT_EQ(shared.Get(later)->body, "A\nB\nT\n");
    EXPECT_EQ(shared.Count(), 2u);
    // The steps stay at 4: a past deadline starts no collector, leaving only the tail.
    EXPECT_EQ(shared.Get(Clock::now() - std::chrono::seconds(1))->body, "T\n");
    EXPECT_EQ(steps.load(), 4);
}

TEST(SharedCollection, HostWideCollectorsComeFirstAndRunInEveryScrapeOfABigHostPastItsDeadline) {
    Sim::ScaleShape shape;
    // 1024 VMs, so collectors that grow with the VMs cannot finish by a deadline already past.
    shape.vms = 1024;
    Sim::SimulatedHost host(Sim::ScaleHost(shape), "");
    Plinth::Ref<StatsRegistry::KELStats> stats;
    StatsRegistry::KELStatsFactory::GetKELStats(stats);
    const Client::StatNames statNames(StatList());
    LibraryMessages messages(nullptr);
    const auto& all = Collectors();
    std::vector<std::string> names;
    std::size_t hostWide = 0;
    int rank = 0;
    for (const CollectorDef& c : all) {
        // hostWide is expected exactly for names ending in "Xhost".
        EXPECT_EQ(c.hostWide, c.name.rfind("Xhost") == c.name.size() - 5) << c.name;  // named after the host's sets
        // Ranks never decrease, so host-wide collectors, which must come first, are not placed
        // after ones that grow with the host.
        EXPECT_LE(rank, c.rank) << c.name << " comes after collectors that grow with more";
        rank = c.rank;
        hostWide += c.hostWide ? 1 : 0;
        names.push_back(c.name);
    }
    ASSERT_GE(hostWide, 5u);  // disk, network, CPU, memory, power
    // The last argument tells SharedCollection how many leading collectors run even past the
    // deadline.
    SharedCollection shared(names, [&] { std::string why; return std::make_shared<Client::HostObjects>(host.Objects(why)); },
                            [&](std::size_t i, const Client::HostObjects& objects) {
                                return CollectOne(*stats, statNames, objects, messages, all[i]);
                            },
                            [](const Client::HostObjects&) { return std::string(); }, hostWide);
    // A deadline already past: the host-wide collectors alone, every other one counted as left out.
    for (int scrape = 0; scrape < 3; ++scrape) {
        // Three scrapes in a row, each with a deadline of now: only the host-wide collectors
        // succeed, the host memory sample is written and no per-VM sample is.
        const auto got = shared.Get(Clock::now());
        for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(got->collectors[i].success, i < hostWide) << names[i];
        EXPECT_NE(got->body.find("\ntarnstats_host_memory_usage_bytes "), std::string::npos);
        EXPECT_EQ(got->body.find("{vm="), std::string::npos);
    }
    // Without a deadline every collector succeeds.
    const auto full = shared.Get(Clock::now() + std::chrono::seconds(120));
    for (const auto& c : full->collectors) EXPECT_TRUE(c.success) << c.name;
}

// The host changing under a collection: each kind of change made between the objects a collection
// takes and its reads, or between a listing and a read, leaves the collector successful, what
// vanished out, no value under a VM that no longer owns its world, and the drop counted.
TEST(CollectOne, AHostChangingUnderTheReadsIsNoFailureAndCreditsNoValueWrongly) {
    Plinth::Ref<StatsRegistry::KELStats> stats;
    StatsRegistry::KELStatsFactory::GetKELStats(stats);
    const Client::StatNames statNames(StatList());
    LibraryMessages messages(nullptr);
    // Takes the first collector whose stat ids include the stat.
    auto collectorOf = [](long statId) {
        const auto& all = Collectors();
        return *std::find_if(all.begin(), all.end(), [&](const CollectorDef& c) {
            return std::find(c.statIds.begin(), c.statIds.end(), statId) != c.statIds.end();
        });
    };
    // Climbs parent links from the stat's node until it reaches an instance node.
    auto node = [](long statId) {  // the instance node a wildcard at the stat's last level lists
        unsigned at = statIdMap[statId];
        while (!kelNodesLookupTab[at].isInstance) at = static_cast<unsigned>(kelNodesLookupTab[at].parent);
        return at;
    };
    using Change = std::function<void(Sim::SimulatedHost&, const Sim::Host&)>;
    struct Case {
        const char* name;
        long statId;
        Change change;  // made after the objects are taken
        std::function<std::string(const Sim::Host&)> gone;  // a label that must not be in the text
        uint64_t vanished, changed;  // failed reads; instances whose values were left out
        size_t fewer;  // samples of the stat's family fewer than the host had at the start
    } cases[] = {
        {"vNIC reconnected", Sim::kNetThroughputUsageVNic,
         [](Sim::SimulatedHost& h, const Sim::Host& s) { h.Ask([&](Sim::ChurningHost& c) { c.ReconnectVnic(s.vms[1].vnicPorts[0]); }); h.Step(); },
         [](const Sim::Host& s) { return "vnic_port_id=\"" + std::to_string(s.vms[1].vnicPorts[0]) + "\""; }, 1, 0, 1},
        {"world id reused by another VM", Sim::kCpuCapacityUsageVm,
         [](Sim::SimulatedHost& h, const Sim::Host& s) {
             // VM0 and VM1 go off, then VM1 comes back on VM0's old world id, while the objects
             // taken earlier still give that world to VM0; one instance counts as changed and
             // neither VM's sample is expected.
             h.Ask([&](Sim::ChurningHost& c) { c.PowerOff(s.vms[0].moid); c.PowerOff(s.vms[1].moid); });
             h.Step();
             h.Ask([&](Sim::ChurningHost& c) { c.PowerOn(s.vms[1].moid, s.vms[0].worldId); });
             h.Step();
         },
         [](const Sim::Host& s) { return "world_id=\"" + std::to_string(s.vms[0].worldId) + "\""; }, 0, 1, 2},
        {"disk removed between listing and read", Sim::kVirtualDiskThroughputUsageVDisk,
         [node](Sim::SimulatedHost& h, const Sim::Host& s) {
             h.Ask([&](Sim::ChurningHost& c) { c.RemoveDisk(s.vms[2].moid, s.vms[2].disks[1].name); });
             // The third listing of disks is the third VM's: the change lands right after it.
             h.Versions()->ChangeAfter(Sim::Op::List, node(Sim::kVirtualDiskThroughputUsageVDisk), 3, [&h] { h.Step(); });
         },
         [](const Sim::Host& s) { return "disk=\"" + s.vms[2].disks[1].name + "\""; }, 1, 0, 1},
        {"path died between listing and read", Sim::kStoragePathThroughputUsageStoragePath,
         [node](Sim::SimulatedHost& h, const Sim::Host& s) {
             h.Ask([&](Sim::ChurningHost& c) { c.KillPath(s.paths[1]); });
             // The path dies right after the first listing of paths, so its read fails and is
             // counted as vanished.
             h.Versions()->ChangeAfter(Sim::Op::List, node(Sim::kStoragePathThroughputUsageStoragePath), 1, [&h] { h.Step(); });
         },
         [](const Sim::Host& s) { return "path=\"" + s.paths[1] + "\""; }, 1, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Sim::ChurnSettings quiet;
        // No churn and no agent lag, so the case's change is the only one made.
        quiet.options.rates = Sim::ChurnRates{}.Scaled(0);
        quiet.options.agentLag = 0;
        Sim::SimulatedHost host(Sim::SampleHost(), "", {}, quiet);
        // The host before the change, for the labels that must be gone and the expected sample
        // count.
        const Sim::Host start = host.Truth();
        std::string why;
        // Taken before the change, so these objects no longer match the host.
        const Client::HostObjects objects = host.Objects(why, Client::Listing::VmsAndPorts);
        k.change(host, start);
        const LookAgain now = [&host](const Client::HostObjects& since) -> std::shared_ptr<const Client::HostObjects> {
            // nullptr tells CollectOne nothing changed since those objects; otherwise it gets the
            // host's current objects.
            if (host.Unchanged(since)) return nullptr;
            std::string refusal;
            return std::make_shared<Client::HostObjects>(host.ObjectsNow(refusal, Client::Listing::VmsAndPorts));
        };
        const CollectorResult got = CollectOne(*stats, statNames, objects, messages, collectorOf(k.statId), now);
        EXPECT_TRUE(got.success);
        EXPECT_EQ(got.vanished, k.vanished);
        // changed counts values, so one changed instance counts once for each stat of its
        // collector.
        EXPECT_EQ(got.changed, k.changed * collectorOf(k.statId).statIds.size()) << "every value of the instance";
        EXPECT_EQ(got.text.find(k.gone(start)), std::string::npos) << got.text;
        // Every other instance asked is there.
        const std::string sample = std::string("\n") + kMetricTable[k.statId].family + "{";
        size_t samples = 0;
        // Counts the family's labelled samples by each occurrence of a newline, the family name
        // and "{".
        for (size_t at = got.text.find(sample); at != std::string::npos; at = got.text.find(sample, at + 1)) ++samples;
        // Each case leaves out exactly `fewer` of the instances the host had at the start.
        EXPECT_EQ(samples, Sim::StatInstances(start, k.statId).size() - k.fewer)
            << got.text;
    }
}

}  // namespace
