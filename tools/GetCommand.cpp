/*
 * Implements `tarnstats get` and the rounds of watch. ParseAll turns the word lists into requests
 * once, expanding --all and stat patterns into one request per stat; each sample then takes a
 * fresh snapshot of the host's objects, and AskAll queries the library request by request. The
 * sample is printed as a table, CSV or JSON (or, for get, in the Prometheus text format), then
 * Report writes one reason line to `err` for each request left without a value and picks the exit
 * status. BindGet keeps the parsed options in a shared struct that the runner it returns holds.
 */
#include <memory>
#include <chrono>
#include <cstdio>
#include <thread>

#include "client/CodeTexts.h"
#include "client/Exposition.h"
#include "tarnstats/StatCatalogue.h"
#include "client/Requests.h"
#include "tools/Command.h"
#include "tools/Sample.h"
#include "tools/ToolError.h"
#include "tools/Units.h"

namespace Tool {

using Client::LibraryRequests;
using Client::NoValueReason;
using Client::ParseRequest;
using Client::Request;
using Client::RequestText;

namespace {

// Asks the library for every request in a single GetStatValues call, skipped when nothing is
// asked; results that are null or lack a statInstance are dropped, so fewer values than requests
// can come back.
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

// The answers to `requests`, without those of expanded requests that found no value.
std::vector<Answer> AskAll(const StatNames& statNames, StatsRegistry::KELStats& stats, const Client::HostObjects& host,
                           const std::vector<Answer>& requests) {
    std::vector<Answer> answers;
    for (const auto& asked : requests) {
        const Request& request = asked.request;
        Answer a{request, {}, {}, asked.expanded};
        // LibraryRequests may write its own reason through the pointer when it cannot turn the
        // request into library requests for this host.
        a.values = Ask(stats, LibraryRequests(statNames, host, request, &a.whyNone));
        // The reasons are tried in order: the one from LibraryRequests, then NoValueReason, then a
        // generic one, so an answer without values always carries a non-empty reason.
        if (a.values.empty() && a.whyNone.empty()) a.whyNone = NoValueReason(statNames, host, request);
        if (a.values.empty() && a.whyNone.empty()) a.whyNone = "the library found none (-v shows its messages)";
        // An expanded request (from --all or a pattern) that found nothing is dropped without a
        // word, while an explicit one is kept so that Report can name it; e.g. 'cpu.*' matching 5
        // stats, 2 of them with values, gives 2 answers.
        if (!a.values.empty() || !a.expanded) answers.push_back(std::move(a));
    }
    return answers;
}

// One line per request without a value; answers are empty when the stats of --all or of the
// patterns have none.
int Report(const StatNames& statNames, const std::vector<Answer>& answers, std::ostream& err) {
    // Answers can only be empty when every request was expanded, because explicit requests are
    // always kept.
    if (answers.empty()) {
        err << "tarnstats: no value: the host has no instance of any stat asked for\n";
        return kExitNoValue;
    }
    // Every request without a value is reported, not just the first; one of them is enough for
    // kExitNoValue.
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
    // Objects reports a refused inventory through the string rather than by throwing; a non-empty
    // refusal becomes a UsageError, so main exits with kExitBadInput.
    Client::HostObjects host = source.Objects(refusal);
    if (!refusal.empty()) throw UsageError(refusal);
    return host;
}

// Any of '*', '?' or '[' makes the stat word a wildcard pattern, which is then matched against
// every stat instead of being parsed.
bool IsPattern(const std::string& stat) { return stat.find_first_of("*?[") != std::string::npos; }

// The requests (answers yet to be given): every stat with every instance for `all`, a stat pattern
// as one request per stat it matches (with the same instances).
std::vector<Answer> ParseAll(const StatNames& statNames, const std::vector<std::vector<std::string>>& requests, bool all) {
    if (all && !requests.empty()) throw UsageError("--all takes no request: it asks for every stat, every instance");
    if (requests.empty() && !all) {
        throw UsageError("no request: expected STAT [INSTANCE...] or --all (tarnstats get --help shows examples)");
    }
    std::vector<Answer> parsed;
    // With --all, each stat id from 0 to Size()-1 becomes an expanded request whose instances are
    // filled in below.
    for (long id = 0; all && id < static_cast<long>(statNames.Size()); ++id) parsed.push_back(Answer{Request{id, {}}, {}, {}, true});
    for (const auto& words : requests) {
        if (!IsPattern(words[0])) {
            parsed.push_back(Answer{ParseRequest(statNames, words), {}, {}, false});
            continue;
        }
        bool any = false;
        for (long id = 0; id < static_cast<long>(statNames.Size()); ++id) {
            if (!StatMatches(statNames, id, words[0])) continue;
            std::vector<std::string> one = words;
            // The matched id replaces the pattern as decimal text, so ParseRequest resolves
            // exactly that stat and keeps the instance words given after the pattern.
            one[0] = std::to_string(id);
            parsed.push_back(Answer{ParseRequest(statNames, one), {}, {}, true});
            any = true;
        }
        // A pattern that matches no stat is bad input, unlike a matched stat that has no value on
        // this host.
        if (!any) throw UsageError("no stat matches \"" + words[0] + "\" (tarnstats list PATTERN shows the stats a pattern matches)");
    }
    for (auto& a : parsed) {
        // A request without instance words gets one '*' per attribute, e.g. {"*", "*"} for a stat
        // with two attributes, which asks for every instance.
        if (a.request.instances.empty()) a.request.instances.assign(statNames.Def(a.request.statId).attributes.size(), "*");
    }
    return parsed;
}

}  // namespace

int RunGet(const StatNames& statNames, StatsRegistry::KELStats& stats, Client::HostSource& source,
           const std::vector<std::vector<std::string>>& requests, Format format, std::ostream& out, std::ostream& err,
           const GetOptions& options) {
    const std::vector<Answer> parsed = ParseAll(statNames, requests, options.all);
    const Client::HostObjects host = HostNow(source);
    // get prints a single sample numbered 0; watch numbers its rounds from 1.
    const Sample sample{std::chrono::system_clock::now(), 0, &host, AskAll(statNames, stats, host, parsed)};
    if (format == Format::Prometheus) {
        Client::MetricsWriter writer;
        bool any = false;
        for (const auto& a : sample.answers) {
            for (const auto& v : a.values) writer.Add(a.request.statId, v.instances, v.value);
            any = any || !a.values.empty();
        }
        if (any) writer.AddVmInfo(host);  // what joins the values, when there are any
        std::string text;
        writer.Print(text);
        out << text;
    } else {
        PrintSample(statNames, sample, SampleStyle{format, options.header, options.human}, out);
    }
    return Report(statNames, sample.answers, err);
}

int RunWatch(const StatNames& statNames, StatsRegistry::KELStats& stats, Client::HostSource& source,
             const std::vector<std::vector<std::string>>& requests, const WatchOptions& watch, std::ostream& out,
             std::ostream& err, const GetOptions& options, Format format) {
    const std::vector<Answer> parsed = ParseAll(statNames, requests, options.all);
    int status = kExitOk;
    const auto start = std::chrono::steady_clock::now();
    // A count of 0 runs rounds until a write fails; otherwise exactly `count` rounds run.
    for (unsigned long round = 1; watch.count == 0 || round <= watch.count; ++round) {
        if (round > 1) {
            // Round n is due at start + (n-1) × interval, counted from the fixed start, so the
            // time spent reading and printing does not add up over rounds; e.g. with an interval
            // of 2 s, round 3 wakes at start + 4 s, and an overrun round wakes at once.
            const auto after = std::chrono::duration<double>(watch.interval * static_cast<double>(round - 1));
            std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(after));
        }
        const Client::HostObjects host = HostNow(source);
        const Sample sample{std::chrono::system_clock::now(), round, &host, AskAll(statNames, stats, host, parsed)};
        PrintSample(statNames, sample, SampleStyle{format, options.header, options.human}, out);
        out.flush();
        // Only the last round's status is returned.
        status = Report(statNames, sample.answers, err);
        if (!out) break;  // a failed write (a closed pipe, a full disk) ends the rounds; main says why
    }
    return status;
}

namespace {

struct GetCommandOptions {
    RequestOptions requests;
    FormatOptions format;
};

Runner BindGet(CLI::App& get) {
    // The options live in a shared struct because the parser writes into its members after BindGet
    // has returned; the runner's copy of the pointer keeps them alive until it runs.
    auto o = std::make_shared<GetCommandOptions>();
    AddRequestOptions(get, o->requests, o->format);
    AddFormatOptions(get, o->format, true);
    get.footer(
        "One INSTANCE per attribute level (tarnstats list shows them), or none for every instance. Quote '*'\n"
        "so that the shell does not replace it with file names. STAT may be a pattern ('cpu.*', '*@vNic'),\n"
        "one request per stat it matches. A value keyed by a VM's world id, world group id, moid or vNIC\n"
        "port carries the VM (its moid, and name where the host knows one).\n"
        "Examples:\n"
        "  tarnstats get virtualDisk.throughput.usage@vDisk 2001 '*'   every virtual disk of world group 2001\n"
        "  tarnstats get net.throughput.usage@vNic moid-101 '*'        the vNICs of VM moid-101\n"
        "  tarnstats get -H mem.capacity.usage@host -r 42             two requests, values in scaled units\n"
        "  tarnstats get --json cpu.corecount.contention@vCpu 1001 '*'\n"
        "  tarnstats get --format csv 'cpu.*'                          every CPU stat, as CSV\n"
        "Exit status: 0 every request has a value; 1 a request has none (stderr says why); 2 bad usage or\n"
        "input; 3 an internal failure.");
    return [o](Context& c) {
        // Of(true) lets prometheus through; bad format combinations surface here as a UsageError
        // when the runner runs, not while parsing.
        const Format format = o->format.Of(true);
        // The header is written unless --no-header was given.
        const GetOptions options{o->format.human, !o->format.noHeader, o->requests.all};
        return RunGet(*c.statNames, *c.stats, *c.host, o->requests.Requests(), format, c.out, c.err, options);
    };
}

}  // namespace

const Command kGetCommand{"get", "Read stat values: STAT [INSTANCE...], more requests after -r", true, true, BindGet};

}  // namespace Tool
