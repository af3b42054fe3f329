// What a user types for `get`: stats by id, name@objectType or unique name; instance lists; and
// the per-VM requests the tool makes for a VM moid level.
#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "sim/Host.h"
#include "sim/SimulatedHost.h"
#include "tarnstats/KELStats.h"
#include "client/StatNames.h"
#include "client/Requests.h"
#include "tools/ToolError.h"

namespace {

// Each test gets the library's stat names and the sample host's objects as the simulated host
// lists them.
class ToolRequests : public ::testing::Test {
protected:
    static Client::StatNames Make() {
        Plinth::Ref<StatsRegistry::KELStats> stats;
        StatsRegistry::KELStatsFactory::GetKELStats(stats);
        Plinth::RefVector<StatsRegistry::StatDef> defs;
        stats->GetStatsList(defs);
        return Client::StatNames(std::move(defs));
    }
    // Returns the UsageError text ParseRequest throws for these words, or "accepted" when it
    // throws nothing.
    std::string Refusal(const std::vector<std::string>& words) const {
        try {
            Client::ParseRequest(statNames, words);
        } catch (const Tool::UsageError& e) {
            return e.what();
        }
        return "accepted";
    }
    // Collects the instance lists of every library request the tool makes for one request. Each of
    // them must keep the stat id.
    std::vector<std::vector<std::string>> Asked(long stat, std::vector<std::string> instances) const {
        std::vector<std::vector<std::string>> out;
        for (const auto& r : Client::LibraryRequests(statNames, host, Client::Request{stat, std::move(instances)})) {
            EXPECT_EQ(r.statId, stat);
            out.push_back(r.instances);
        }
        return out;
    }

    // A refusal text is ignored here; the sample host is expected to list its objects.
    static Client::HostObjects Objects(Client::HostSource& source) {
        std::string refusal;
        return source.Objects(refusal);
    }

    // Members are built in declaration order, so simulated exists before host asks it for its
    // objects.
    const Client::StatNames statNames = Make();
    Sim::SimulatedHost simulated{Sim::SampleHost(), ""};
    const Client::HostObjects host = Objects(simulated);
};

TEST_F(ToolRequests, EveryStatResolvesByIdAndByNameAtObjectType) {
    for (long id = 0; id < static_cast<long>(statNames.Size()); ++id) {
        EXPECT_EQ(statNames.Resolve(std::to_string(id)), id);
        EXPECT_EQ(statNames.Resolve(statNames.QualifiedName(id)), id);
        std::string lower = statNames.Def(id).name + "@" + statNames.ObjectTypeName(id);
        // Only the part from "@" on is lowercased, so the stat name keeps its case while the
        // object type is given in lower case.
        for (std::size_t i = statNames.Def(id).name.size(); i < lower.size(); ++i) {
            lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
        }
        EXPECT_EQ(statNames.Resolve(lower), id) << "object types compare without regard to case";
    }
}

TEST_F(ToolRequests, NamesAloneResolveOnlyWhenUnique) {
    std::map<std::string, std::vector<long>> byName;
    for (long id = 0; id < static_cast<long>(statNames.Size()); ++id) byName[statNames.Def(id).name].push_back(id);
    // Stat names repeat across object types, so 49 distinct names cover all the ids.
    EXPECT_EQ(byName.size(), 49u);
    for (const auto& [name, ids] : byName) {
        if (ids.size() == 1) {
            EXPECT_EQ(statNames.Resolve(name), ids[0]);
            continue;
        }
        try {
            statNames.Resolve(name);
            ADD_FAILURE() << name << " resolved";
        } catch (const Tool::UsageError& e) {
            const std::string message = e.what();
            // rfind with start 0 returning 0 checks that the message begins with this text.
            EXPECT_EQ(message.rfind("ambiguous stat name \"" + name + "\": use one of ", 0), 0u) << message;
            for (long id : ids) {
                // The message must name every candidate as its qualified name followed by its id
                // in parentheses.
                EXPECT_NE(message.find(statNames.QualifiedName(id) + " (" + std::to_string(id) + ")"), std::string::npos)
                    << message;
            }
        }
    }
}

TEST_F(ToolRequests, UnknownStatsAreRefusedWithTheReason) {
    // Stat ids run from 0 to 69. A number too large for a long still gets the unknown-id message,
    // not an overflow error.
    EXPECT_EQ(Refusal({"70"}), "unknown stat id 70: stat ids run from 0 to 69");
    EXPECT_EQ(Refusal({"123456789012"}), "unknown stat id 123456789012: stat ids run from 0 to 69");
    EXPECT_EQ(Refusal({"foo"}), "unknown stat \"foo\" (tarnstats list shows every stat)");
    EXPECT_EQ(Refusal({"foo@VM"}), "unknown stat \"foo\" (tarnstats list shows every stat)");
    // A known name under an object type it does not have gets its own message, naming the stat
    // that does own the name.
    EXPECT_EQ(Refusal({"mem.consumed.vms@VM"}),
              "no stat \"mem.consumed.vms@VM\": the name \"mem.consumed.vms\" belongs to mem.consumed.vms@host (60)");
    EXPECT_EQ(Refusal({"mem.consumed.vms@"}).rfind("unknown object type \"\" in \"mem.consumed.vms@\": expected one of VM, vCpu", 0),
              0u);
    // "-1" is not taken as an id, so it is looked up as a name.
    EXPECT_EQ(Refusal({"-1"}), "unknown stat \"-1\" (tarnstats list shows every stat)");
}

TEST_F(ToolRequests, InstancesAreCheckedPerAttributeLevel) {
    // No instance means every instance (a disk by its device name, a host stat: golden.get_sample).
    EXPECT_EQ(Client::RequestText(statNames, Client::ParseRequest(statNames, {"virtualDisk.throughput.usage@vDisk"})),
              "virtualDisk.throughput.usage@vDisk * *");

    // An instance count must match the stat's attribute levels or be zero. The message lists the
    // attribute names.
    EXPECT_EQ(Refusal({"33", "a", "b", "c"}),
              "stat 33 (net.throughput.usage@vNic) takes 2 instances (vm, vNic PortID) or none, got 3");
    EXPECT_EQ(Refusal({"11", "a", "b"}),
              "stat 11 (storageAdapter.outstandingIOs@storageAdapter) takes 1 instance (storage adapter) or none, got 2");
    EXPECT_EQ(Refusal({"3", "x"}), "stat 3 (disk.throughput.usage@host) takes no instance, got 1");
    // A sign, a fraction, a leading blank and 2^63, one past INT64_MAX, are all refused for a
    // numeric attribute.
    for (const char* bad : {"abc", "-1", "+1", "1.5", "9223372036854775808", " 1"}) {
        EXPECT_EQ(Refusal({"5", bad}), std::string("instance \"") + bad +
                                            "\" of attribute \"worldId\" of disk.throughput.usage@VM: expected a decimal "
                                            "number up to 9223372036854775807 or \"*\"");
    }
    // INT64_MAX itself is accepted and kept as typed.
    EXPECT_EQ(Client::ParseRequest(statNames, {"5", "9223372036854775807"}).instances[0], "9223372036854775807");
    // The text of an empty instance depends on the attribute's kind: a name for a storage adapter,
    // a decimal number for a world id.
    EXPECT_EQ(Refusal({"11", ""}),
              "empty instance for attribute \"storage adapter\" of storageAdapter.outstandingIOs@storageAdapter: expected a "
              "name or \"*\"");
    EXPECT_EQ(Refusal({"5", ""}),
              "empty instance for attribute \"worldId\" of disk.throughput.usage@VM: expected a decimal number or \"*\"");
}

// Every VM with each of its ports, in host order: golden.get_sample and get_json_sample.
TEST_F(ToolRequests, VmMoidLevelsAreAskedPerVm) {
    // The third VM of the sample host has two vNIC ports, so a wildcard port must expand into two
    // requests.
    const auto& vm = host.vms[2];
    ASSERT_EQ(vm.vnicPorts.size(), 2u);
    std::vector<std::vector<std::string>> mine;
    for (uint64_t p : vm.vnicPorts) mine.push_back({vm.moid, std::to_string(p)});
    EXPECT_EQ(Asked(34, {vm.moid, "*"}), mine);
    const std::string port = std::to_string(vm.vnicPorts.back());
    // A port alone is credited to the VM that owns it.
    EXPECT_EQ(Asked(33, {"*", port}), (std::vector<std::vector<std::string>>{{vm.moid, port}}));

    // A VM and a port it owns are asked as they stand; a port is never credited to another VM,
    // and what the host does not know is not asked at all.
    EXPECT_EQ(Asked(33, {vm.moid, port}), (std::vector<std::vector<std::string>>{{vm.moid, port}}));
    const struct {
        std::vector<std::string> instances;
        std::string why;
    } refused[] = {
        {{"moid-none", "*"}, "no VM has the moid moid-none"},
        {{"moid-none", port}, "no VM has the moid moid-none"},
        {{"*", "12345"}, "no VM has the vNIC port 12345"},
        {{host.vms[0].moid, port}, "vNIC port " + port + " belongs to " + vm.moid + ", not to " + host.vms[0].moid},
    };
    for (const auto& r : refused) {
        std::string why;
        // When the request is refused, the optional last argument receives the reason and no
        // request is returned.
        EXPECT_TRUE(Client::LibraryRequests(statNames, host, Client::Request{33, r.instances}, &why).empty()) << r.why;
        EXPECT_EQ(why, r.why);
    }
    // Other stats are never expanded.
    EXPECT_EQ(Asked(7, {"*", "*"}), (std::vector<std::vector<std::string>>{{"*", "*"}}));

    // A VM the host knows without any vNIC: nothing to ask.
    Client::HostObjects lonely = host;
    // The copy keeps the VM known but without ports, so a wildcard port yields no request at all.
    lonely.vms[0].vnicPorts.clear();
    EXPECT_TRUE(Client::LibraryRequests(statNames, lonely, Client::Request{33, {lonely.vms[0].moid, "*"}}).empty());
}

// The exporter's listing names the same VMs, worlds and ports as the whole one (its series equal
// get's: exporter.prometheus) and leaves out what they do not need: vCPUs, LUNs, disks, adapters,
// paths and pNICs.
TEST_F(ToolRequests, TheExportersListingLeavesOutWhatVmsAndPortsDoNotNeed) {
    std::string refusal;
    // The VmsAndPorts listing is asked of the same simulated host as the fixture's full listing.
    const Client::HostObjects few = simulated.Objects(refusal, Client::Listing::VmsAndPorts);
    EXPECT_EQ(refusal, "");
    ASSERT_EQ(few.worlds.size(), host.worlds.size());
    ASSERT_EQ(few.worldGroups.size(), host.worldGroups.size());
    // Without worlds on the reduced listing and pNICs on the full one, the emptiness checks below
    // would prove nothing.
    ASSERT_FALSE(few.worlds.empty() || host.pnics.empty());
    for (const auto& w : few.worlds) EXPECT_TRUE(w.vcpus.empty() && w.luns.empty()) << w.id;
    for (const auto& g : few.worldGroups) EXPECT_TRUE(g.disks.empty()) << g.id;
    EXPECT_TRUE(few.luns.empty() && few.adapters.empty() && few.paths.empty() && few.pnics.empty());
}

}  // namespace
