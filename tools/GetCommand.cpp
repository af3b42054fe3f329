#include <chrono>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "client/CodeTexts.h"
#include "client/Exposition.h"
#include "tarnstats/StatCatalogue.h"
#include "client/Requests.h"
#include "tools/Command.h"
#include "tools/TextTable.h"
#include "tools/ToolError.h"
#include "tools/Units.h"

namespace Tool {

using Client::LibraryRequests;
using Client::NoValueReason;
using Client::ParseRequest;
using Client::Request;
using Client::RequestText;

namespace {

struct Value {
    std::vector<std::string> instances;
    int64_t value = 0;
};

struct Answer {
    Request request;
    std::vector<Value> values;
    std::string whyNone;  // the reason in the user's terms when `values` is empty
};

std::vector<Value> Ask(StatsRegistry::KELStats& stats, const std::vector<Request>& requests) {
    Plinth::RefVector<StatsRegistry::StatInstance> asked;
    for (const auto& r : requests) asked.Append(new StatsRegistry::StatInstance(r.statId, r.instances));
    Plinth::RefVector<StatsRegistry::StatInstanceValue> results;
    if (!asked.empty()) stats.GetStatValues(asked, results);
    std::vector<Value> values;
    for (const auto& v : results) {
        if (v && v->statInstance) values.push_back(Value{v->statInstance->attrInstances, v->value});
    }
    return values;
}

std::vector<Answer> AskAll(const StatNames& statNames, StatsRegistry::KELStats& stats, const Client::HostObjects& host,
                           const std::vector<Request>& requests) {
    std::vector<Answer> answers;
    for (const auto& request : requests) {
        Answer a{request, {}, {}};
        a.values = Ask(stats, LibraryRequests(statNames, host, request, &a.whyNone));
        if (a.values.empty() && a.whyNone.empty()) a.whyNone = NoValueReason(statNames, host, request);
        if (a.values.empty() && a.whyNone.empty()) a.whyNone = "the library found none (-v shows its messages)";
        answers.push_back(std::move(a));
    }
    return answers;
}

void PrintTables(const StatNames& statNames, const std::vector<Answer>& answers, const GetOptions& options,
                 std::ostream& out) {
    bool first = true;
    for (const auto& a : answers) {
        if (a.values.empty()) continue;
        const long id = a.request.statId;
        const auto& def = statNames.Def(id);
        std::vector<std::string> header{"id", "stat", "object"};
        for (const auto& name : statNames.AttributeNames(id)) header.push_back(name);
        header.push_back("value");
        if (!options.human) header.push_back("unit");
        TextTable table(header);
        table.AlignRight(0);
        table.AlignRight(3 + def.attributes.size());
        for (const auto& v : a.values) {
            std::vector<std::string> row{std::to_string(id), def.name, statNames.ObjectTypeName(id)};
            for (std::size_t i = 0; i < def.attributes.size(); ++i) row.push_back(i < v.instances.size() ? v.instances[i] : "");
            if (options.human) {
                row.push_back(HumanValue(v.value, def.unit));
            } else {
                row.push_back(std::to_string(v.value));
                row.push_back(Client::UnitText(def.unit));
            }
            table.Add(row);
        }
        if (!first) out << '\n';
        first = false;
        table.Print(out);
    }
}

// An instance as JSON: a number on a numbered level (an integer attribute that is no virtual
// disk, which is named by its device name), a string otherwise.
nlohmann::ordered_json InstanceJson(const StatsRegistry::StatAttribute& attr, const std::string& text) {
    const bool numbered = attr.dataType == StatsRegistry::SR_PARAMTYPE_INT &&
                          attr.idMapType != StatsRegistry::SR_IDMAPTYPE_VDISK_TO_VSCSI_HANDLE;
    if (numbered && !text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() <= 19) {
        return std::stoll(text);
    }
    return text;
}

void PrintJson(const StatNames& statNames, const std::vector<Answer>& answers, std::ostream& out) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& a : answers) {
        const long id = a.request.statId;
        const auto& def = statNames.Def(id);
        const auto names = statNames.AttributeNames(id);
        nlohmann::ordered_json values = nlohmann::ordered_json::array();
        for (const auto& v : a.values) {
            nlohmann::ordered_json instances = nlohmann::ordered_json::object();
            for (std::size_t i = 0; i < names.size() && i < v.instances.size(); ++i) {
                instances[names[i]] = InstanceJson(def.attributes[i], v.instances[i]);
            }
            values.push_back({{"instances", instances}, {"value", v.value}});
        }
        nlohmann::ordered_json entry = {{"stat", id},
                                        {"name", def.name},
                                        {"objectType", statNames.ObjectTypeName(id)},
                                        {"unit", Client::UnitText(def.unit)},
                                        {"attributes", names},
                                        {"instances", a.request.instances},
                                        {"values", values}};
        if (a.values.empty()) entry["noValue"] = a.whyNone;
        list.push_back(entry);
    }
    // Instance texts come from the command line too: bytes that are no UTF-8 are replaced.
    out << nlohmann::ordered_json{{"requests", list}}.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
        << '\n';
}

int Report(const StatNames& statNames, const std::vector<Answer>& answers, std::ostream& err) {
    int status = kExitOk;
    for (const auto& a : answers) {
        if (!a.values.empty()) continue;
        err << "tarnstats: no value for " << RequestText(statNames, a.request) << ": " << a.whyNone << '\n';
        status = kExitNoValue;
    }
    return status;
}

// The host's objects now. THROWS UsageError when the inventory is refused.
Client::HostObjects HostNow(Client::HostSource& source) {
    std::string refusal;
    Client::HostObjects host = source.Objects(refusal);
    if (!refusal.empty()) throw UsageError(refusal);
    return host;
}

std::vector<Request> ParseAll(const StatNames& statNames, const std::vector<std::vector<std::string>>& requests) {
    if (requests.empty()) throw UsageError("no request: expected STAT [INSTANCE...] (tarnstats get --help shows examples)");
    std::vector<Request> parsed;
    for (const auto& words : requests) parsed.push_back(ParseRequest(statNames, words));
    return parsed;
}

}  // namespace

int RunGet(const StatNames& statNames, StatsRegistry::KELStats& stats, Client::HostSource& source,
           const std::vector<std::vector<std::string>>& requests, Format format, std::ostream& out, std::ostream& err,
           const GetOptions& options) {
    const std::vector<Request> parsed = ParseAll(statNames, requests);
    const Client::HostObjects host = HostNow(source);
    const std::vector<Answer> answers = AskAll(statNames, stats, host, parsed);
    if (format == Format::Json) {
        PrintJson(statNames, answers, out);
    } else if (format == Format::Prometheus) {
        Client::MetricsWriter writer;
        bool any = false;
        for (const auto& a : answers) {
            for (const auto& v : a.values) writer.Add(a.request.statId, v.instances, v.value);
            any = any || !a.values.empty();
        }
        if (any) writer.AddVmInfo(host);  // what joins the values, when there are any
        std::string text;
        writer.Print(text);
        out << text;
    } else {
        PrintTables(statNames, answers, options, out);
    }
    return Report(statNames, answers, err);
}

int RunWatch(const StatNames& statNames, StatsRegistry::KELStats& stats, Client::HostSource& source,
             const std::vector<std::vector<std::string>>& requests, const WatchOptions& watch, std::ostream& out,
             std::ostream& err, const GetOptions& options) {
    const std::vector<Request> parsed = ParseAll(statNames, requests);
    int status = kExitOk;
    const auto start = std::chrono::steady_clock::now();
    for (unsigned long round = 1; watch.count == 0 || round <= watch.count; ++round) {
        if (round > 1) {
            const auto after = std::chrono::duration<double>(watch.interval * static_cast<double>(round - 1));
            std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(after));
        }
        const auto answers = AskAll(statNames, stats, HostNow(source), parsed);
        if (round > 1) out << '\n';
        out << "# round " << round << "\n";
        PrintTables(statNames, answers, options, out);
        out.flush();
        status = Report(statNames, answers, err);
        if (!out) break;  // a failed write (a closed pipe, a full disk) ends the rounds; main says why
    }
    return status;
}

namespace {

int RunGetCommand(Context& c) {
    GetOptions options;
    options.human = c.options.human;
    return RunGet(*c.statNames, *c.stats, *c.host, c.options.Requests(), c.options.FormatOf(), c.out, c.err, options);
}

void AddGetOptions(CLI::App& get, Options& o) {
    AddRequestOptions(get, o);
    auto* json = get.add_flag("--json", o.json, "Write JSON");
    auto* prometheus = get.add_flag("--prometheus", o.prometheus, "Write the Prometheus text exposition format");
    json->excludes(prometheus);
    get.footer(
        "One INSTANCE per attribute level (tarnstats list shows them), or none for every instance. Quote '*'\n"
        "so that the shell does not replace it with file names.\n"
        "Examples:\n"
        "  tarnstats get virtualDisk.throughput.usage@vDisk 2001 '*'   every virtual disk of world group 2001\n"
        "  tarnstats get net.throughput.usage@vNic moid-101 '*'        the vNICs of VM moid-101\n"
        "  tarnstats get -H mem.capacity.usage@host -r 42             two requests, values in scaled units\n"
        "  tarnstats get --json cpu.corecount.contention@vCpu 1001 '*'\n"
        "Exit status: 0 every request has a value; 1 a request has none (stderr says why); 2 bad usage or\n"
        "input; 3 an internal failure.");
}

}  // namespace

const Command kGetCommand{"get", "Read stat values: STAT [INSTANCE...], more requests after -r", true, true, AddGetOptions,
                          RunGetCommand};

}  // namespace Tool
