/*
 * Turns a Sample into tables, CSV or JSON. PrintSample picks the printer from style.format, and
 * each printer builds a StatShape per answer for the level headers, column keys and VM keying.
 * VmOf then maps a value's instances to a VM of sample.host. Round 0 is a plain get; a watch round
 * (from 1) adds a "# round N" line, a time column and one compact JSON line, and CSV prints its
 * header only in round 1. Rfc3339 gives the UTC time text used by every format.
 */
#include "tools/Sample.h"

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>

#include "client/CodeTexts.h"
#include "tools/TextTable.h"
#include "tools/Units.h"

namespace Tool {

using Client::LevelKind;

namespace {

using Json = nlohmann::ordered_json;

// How one stat's values are shown: its level headers and whether its keys name a VM.
struct StatShape {
    long id;
    // Taken from Client::LevelKinds and possibly shorter than the stat's attributes; the
    // constructor handles levels past its end.
    std::vector<LevelKind> kinds;
    std::vector<std::string> titles;
    // ColumnKey of each title: the CSV level cell and the JSON instance key for that level.
    std::vector<std::string> keys;
    // Set when any level is a world id, world group id, VM moid or vNIC port, so each value gets a
    // VM looked up by VmOf.
    bool keyedByVm = false;
    bool vmLevel = false;  // a level holds the VM's moid: a table needs no VM column of its own

    StatShape(const StatNames& statNames, long statId) : id(statId), kinds(Client::LevelKinds(statId)) {
        const auto& attributes = statNames.Def(statId).attributes;
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            // A level beyond what LevelKinds gives counts as HostLun, which keeps the catalogue's
            // attribute name as its title and marks no VM.
            const LevelKind kind = i < kinds.size() ? kinds[i] : LevelKind::HostLun;
            titles.push_back(kind == LevelKind::DiskHandle     ? "device name"
                             : kind == LevelKind::WorldGroupId ? "world group id"
                             : kind == LevelKind::WorldId      ? "world id"
                                                               : attributes[i].name);
            keys.push_back(ColumnKey(titles.back()));
            vmLevel = vmLevel || kind == LevelKind::VmMoid;
            keyedByVm = keyedByVm || kind == LevelKind::WorldId || kind == LevelKind::WorldGroupId ||
                        kind == LevelKind::VmMoid || kind == LevelKind::VnicPort;
        }
    }
};

// Only 1 to 19 ASCII digits pass, so std::stoull cannot throw and the result fits uint64_t; "2001"
// gives 2001, while "*", "-1" and "" give nullopt.
std::optional<uint64_t> Number(const std::string& text) {
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoull(text);
}

// The VM the host gives the first VM key among `instances`, or null.
const Client::Vm* VmOf(const Client::HostObjects& host, const StatShape& shape, const std::vector<std::string>& instances) {
    // Levels are tried in order and the first level whose key names a VM of the host decides; a
    // key whose text is no number never matches a world id, world group id or port.
    for (std::size_t i = 0; i < instances.size() && i < shape.kinds.size(); ++i) {
        const LevelKind kind = shape.kinds[i];
        const auto number = Number(instances[i]);
        for (const auto& vm : host.vms) {
            const bool named =
                (kind == LevelKind::VmMoid && vm.moid == instances[i]) ||
                (kind == LevelKind::WorldId && number &&
                 std::find(vm.worldIds.begin(), vm.worldIds.end(), *number) != vm.worldIds.end()) ||
                (kind == LevelKind::WorldGroupId && number && vm.worldGroupId == *number);
            if (named) return &vm;
        }
        // A numeric vNIC port level ends the search with VmOwningPort's answer, null included, so
        // levels after it are not tried.
        if (kind == LevelKind::VnicPort && number) return Client::VmOwningPort(host, *number);
    }
    return nullptr;
}

// True when at least one VM of the host has a name; only then do tables get a "vm name" column.
bool AnyName(const Client::HostObjects& host) {
    return std::any_of(host.vms.begin(), host.vms.end(), [](const Client::Vm& vm) { return !vm.name.empty(); });
}

// "05:31:02.125Z".
std::string TimeOfDay(std::chrono::system_clock::time_point time) { return Rfc3339(time).substr(11); }

void PrintTables(const StatNames& statNames, const Sample& sample, const SampleStyle& style, std::ostream& out) {
    const bool names = AnyName(*sample.host);
    bool first = true;
    for (const auto& a : sample.answers) {
        // Answers with no values print no table here.
        if (a.values.empty()) continue;
        const StatShape shape(statNames, a.request.statId);
        const auto& def = statNames.Def(shape.id);
        std::vector<std::string> header{"id", "stat", "object"};
        header.insert(header.end(), shape.titles.begin(), shape.titles.end());
        // A stat with a VM moid level already shows the moid in that level's column, so only the
        // other VM-keyed stats get a separate "vm" column.
        const bool vmColumn = shape.keyedByVm && !shape.vmLevel;
        if (vmColumn) header.push_back("vm");
        if (shape.keyedByVm && names) header.push_back("vm name");
        // The index is taken before "value" is pushed, so it is the value column's index; it and
        // the id column are right-aligned.
        const std::size_t valueColumn = header.size();
        header.push_back("value");
        if (!style.human) header.push_back("unit");
        // Only watch rounds (round > 0) carry a time-of-day column.
        if (sample.round > 0) header.push_back("time");
        TextTable table(header);
        table.AlignRight(0);
        table.AlignRight(valueColumn);
        for (const auto& v : a.values) {
            std::vector<std::string> row{std::to_string(shape.id), def.name, statNames.ObjectTypeName(shape.id)};
            // A value with fewer instances than the stat has levels gets empty cells, so every row
            // matches the header's width.
            for (std::size_t i = 0; i < shape.titles.size(); ++i) row.push_back(i < v.instances.size() ? v.instances[i] : "");
            const Client::Vm* vm = shape.keyedByVm ? VmOf(*sample.host, shape, v.instances) : nullptr;
            if (vmColumn) row.push_back(vm ? vm->moid : "-");
            if (shape.keyedByVm && names) row.push_back(vm && !vm->name.empty() ? vm->name : "-");
            if (style.human) {
                row.push_back(HumanValue(v.value, def.unit));
            } else {
                row.push_back(std::to_string(v.value));
                row.push_back(Client::UnitText(def.unit));
            }
            if (sample.round > 0) row.push_back(TimeOfDay(sample.time));
            table.Add(row);
        }
        // A blank line separates consecutive tables; `first` stays true past skipped answers, so
        // no leading blank line appears.
        if (!first) out << '\n';
        first = false;
        table.Print(out, style.header);
    }
}

// One CSV table for every request: a level and an instance column pair per level of the stat
// with the most levels.
void PrintCsv(const StatNames& statNames, const Sample& sample, const SampleStyle& style, std::ostream& out) {
    std::size_t levels = 0;
    // The widest stat sets the column count for all rows, answers without values included, so one
    // header fits every request.
    for (const auto& a : sample.answers) levels = std::max(levels, statNames.Def(a.request.statId).attributes.size());
    // Round 0 (get) and round 1 print the header; later watch rounds append rows under it.
    if (style.header && sample.round <= 1) {
        std::vector<std::string> header{"time", "id", "stat", "object"};
        for (std::size_t i = 1; i <= levels; ++i) {
            header.push_back("level" + std::to_string(i));
            header.push_back("instance" + std::to_string(i));
        }
        for (const char* column : {"vm", "vm_name", "value", "unit"}) header.push_back(column);
        out << CsvLine(header);
    }
    const std::string time = Rfc3339(sample.time);
    for (const auto& a : sample.answers) {
        const StatShape shape(statNames, a.request.statId);
        const auto& def = statNames.Def(shape.id);
        for (const auto& v : a.values) {
            std::vector<std::string> row{time, std::to_string(shape.id), def.name, statNames.ObjectTypeName(shape.id)};
            for (std::size_t i = 0; i < levels; ++i) {
                // Levels past this stat's own get empty level and instance cells.
                row.push_back(i < shape.keys.size() ? shape.keys[i] : "");
                row.push_back(i < v.instances.size() ? v.instances[i] : "");
            }
            const Client::Vm* vm = shape.keyedByVm ? VmOf(*sample.host, shape, v.instances) : nullptr;
            // CSV leaves the VM cells empty when no VM is found, where tables show "-".
            row.push_back(vm ? vm->moid : "");
            row.push_back(vm ? vm->name : "");
            row.push_back(std::to_string(v.value));
            row.push_back(Client::UnitText(def.unit));
            out << CsvLine(row);
        }
    }
}

// An instance as JSON: a number on a numbered level (an integer attribute that is no virtual
// disk, which is named by its device name), a string otherwise.
Json InstanceJson(const StatsRegistry::StatAttribute& attr, const std::string& text) {
    const bool numbered = attr.dataType == StatsRegistry::SR_PARAMTYPE_INT &&
                          attr.idMapType != StatsRegistry::SR_IDMAPTYPE_VDISK_TO_VSCSI_HANDLE;
    // A numbered level whose text is no number, such as "*", stays a string; "2001" on a numbered
    // level becomes 2001.
    if (const auto number = Number(text); numbered && number) return static_cast<int64_t>(*number);
    return text;
}

Json SampleJson(const StatNames& statNames, const Sample& sample) {
    Json list = Json::array();
    for (const auto& a : sample.answers) {
        const StatShape shape(statNames, a.request.statId);
        const auto& def = statNames.Def(shape.id);
        Json values = Json::array();
        for (const auto& v : a.values) {
            Json instances = Json::object();
            // Instances pair with level keys up to the shorter of the two lists.
            for (std::size_t i = 0; i < shape.keys.size() && i < v.instances.size(); ++i) {
                instances[shape.keys[i]] = InstanceJson(def.attributes[i], v.instances[i]);
            }
            Json value = {{"instances", instances}};
            if (shape.keyedByVm) {
                const Client::Vm* vm = VmOf(*sample.host, shape, v.instances);
                // With no VM the "vm" field is null; a VM without a name gets a null "name".
                value["vm"] = vm ? Json{{"moid", vm->moid}, {"name", vm->name.empty() ? Json() : Json(vm->name)}} : Json();
            }
            value["value"] = v.value;
            values.push_back(value);
        }
        Json entry = {{"stat", shape.id},
                      {"name", def.name},
                      {"objectType", statNames.ObjectTypeName(shape.id)},
                      {"unit", Client::UnitText(def.unit)},
                      {"attributes", statNames.AttributeNames(shape.id)},
                      {"levels", shape.keys},
                      {"instances", a.request.instances},
                      {"values", values}};
        // "noValue" carries whyNone only when the request yielded no values.
        if (a.values.empty()) entry["noValue"] = a.whyNone;
        list.push_back(entry);
    }
    Json sampleJson = {{"time", Rfc3339(sample.time)}};
    if (sample.round > 0) sampleJson["round"] = sample.round;
    sampleJson["requests"] = list;
    return sampleJson;
}

}  // namespace

std::string Rfc3339(std::chrono::system_clock::time_point time) {
    const auto since = time.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    // Milliseconds below the whole second.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds).count();
    const std::time_t t = static_cast<std::time_t>(seconds.count());
    std::tm tm{};
    // gmtime_r gives the calendar fields in UTC, which the trailing "Z" states.
    gmtime_r(&t, &tm);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    // strftime writes "2026-12-08T05:31:02" and `n` points after it; ".125Z" is appended there.
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(millis));
    return text;
}

void PrintSample(const StatNames& statNames, const Sample& sample, const SampleStyle& style, std::ostream& out) {
    // Instance texts come from the command line too: bytes that are no UTF-8 are replaced in JSON.
    constexpr auto kReplace = Json::error_handler_t::replace;
    switch (style.format) {
        case Format::Csv:
            PrintCsv(statNames, sample, style, out);
            break;
        case Format::Json:
            // A watch round prints its JSON on one line (indent -1); a get prints it indented by
            // 2.
            if (sample.round > 0) {
                out << SampleJson(statNames, sample).dump(-1, ' ', false, kReplace) << '\n';
            } else {
                out << SampleJson(statNames, sample).dump(2, ' ', false, kReplace) << '\n';
            }
            break;
        default:
            // Rounds after the first are set off from the previous round by a blank line.
            if (sample.round > 0) out << (sample.round > 1 ? "\n" : "") << "# round " << sample.round << '\n';
            PrintTables(statNames, sample, style, out);
    }
}

}  // namespace Tool
