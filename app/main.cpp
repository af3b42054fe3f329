// tarnstats: the stats of a host, read through the library, and the sysinfo schema.
//
//   tarnstats [-v] list [--format table|csv|json | --json] [--no-header] [PATTERN]
//   tarnstats [--host FILE] [--motion SEED] [--churn SEED [--churn-every S] [--churn-...]] [--inventory FILE] [-v] get [--format F | --json | --prometheus] [--no-header] [-H] (--all | STAT [INSTANCE...] [-r ...]...)
//   tarnstats [--host FILE] [--motion SEED] [--churn SEED [--churn-every S] [--churn-...]] [--inventory FILE] [-v] watch [--interval S] [--count N] [--format F | --json] [--no-header] [-H] (--all | STAT [INSTANCE...] [-r ...]...)
//   tarnstats schema [--depth N] [NODE | PATH]
//   tarnstats [--host FILE] [-v] read NODE [KEY...]
//   tarnstats [--host FILE] [--motion SEED] [--churn SEED [--churn-every S] [--churn-...]] [--inventory FILE] [-v] serve [--web.listen-address ADDR:PORT]... [--web.systemd-socket] [--web.config.file FILE] [--web.max-requests N] [--web.telemetry-path PATH] [--web.disable-exporter-metrics] [--log.level LEVEL] [--log.format F] [--collector.disable-defaults] [--[no-]collector.NAME]...
//   tarnstats [--host FILE] [-v] instances [--format F | --json] [--no-header] NODE [KEY...]
//   tarnstats [--host FILE] [-v] check
//   tarnstats [--host FILE] [--inventory FILE] [-v] vms [--format F | --json] [--no-header]
//   tarnstats [--host FILE] [--motion SEED] [--churn SEED [--churn-every S] [--churn-...]] [--inventory FILE] [-v] top [-b] [-d SECONDS] [-n COUNT] [-s KEY] [--raw]
//   tarnstats --version
//
// `--host`, `--motion` and `--churn...` are there in builds with the simulator only. Exit status: 0 success, 1 a request or
// read yields no value, 2 bad usage or input, 3 an internal failure, 4 (check) the host's schema
// differs. docs/tool.md describes the commands.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Plinth/Service.h"
#include "app/HostChoice.h"
#include "exporter/BuildInfo.h"
#include "tarnstats/KELStats.h"
#include "tools/Command.h"
#include "tools/ToolError.h"

namespace {

// The library's messages speak of its internals: they are written only when asked for (-v).
constexpr uint32_t kVerboseLogLevels = Plinth::Service::Logger::LOG_ERROR | Plinth::Service::Logger::LOG_WARNING |
                                       Plinth::Service::Logger::LOG_TRACE;

const Tool::Command* const kCommands[] = {&Tool::kListCommand,     &Tool::kGetCommand,   &Tool::kWatchCommand,
                                          &Tool::kSchemaCommand,   &Tool::kReadCommand,  &Tool::kInstancesCommand,
                                          &Tool::kCheckCommand,    &Tool::kVmsCommand,   &Tool::kTopCommand,
                                          &Tool::kServeCommand};
constexpr std::size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

constexpr const char* kExitStatuses =
    "Exit status: 0 success; 1 a request or read found no value (stderr says why); 2 bad usage or input;\n"
    "3 an internal failure; 4 (check) the host's schema differs from the compiled-in one.";
constexpr const char* kSeeHelp = " (tarnstats --help shows the usage)";

std::string CommandList() {
    std::string out;
    for (const auto* c : kCommands) out += (out.empty() ? "" : ", ") + std::string(c->name);
    return out;
}

// The command line: the global options, every command with its own options, and a word that
// names no command (caught so that it can be named in the refusal).
struct CommandLine {
    CLI::App app{std::string("The capacity and contention stats of ") + Tool::kHostDescription + ", read through libtarnstats.",
                 "tarnstats"};
    Tool::GlobalOptions global;
    Tool::Runner runners[kCommandCount];
    std::string stray;  // a word no command took

    CommandLine() {
        app.require_subcommand(0, 1);
        app.fallthrough();
        std::string version = Exporter::VersionText();
        version.pop_back();  // the parser ends it with a line feed of its own
        app.set_version_flag("--version", version);
        app.footer(kExitStatuses);
        Tool::AddHostOptions(app, global);
        app.add_flag("-v,--verbose", global.verbose, "Also write the library's own messages (errors, warnings, trace) to stderr");
        app.add_option("stray", stray)->group("");
        for (std::size_t i = 0; i < kCommandCount; ++i) {
            runners[i] = kCommands[i]->bind(*app.add_subcommand(kCommands[i]->name, kCommands[i]->help));
        }
    }

    // Whether a file name option was given empty: "--host=" leaves no value, and the parser then
    // takes the next word, the command, for the file.
    bool EmptyFileName(const char* option) const {
        const CLI::Option* given = app.get_option_no_throw(option);
        if (given == nullptr || given->count() == 0) return false;
        const std::string value = given->as<std::string>();
        for (const auto* c : kCommands) {
            if (value == c->name && app.get_subcommands().empty()) return true;
        }
        return value.empty();
    }

    // The index of the command given, or kCommandCount after writing why there is none that may run.
    std::size_t Chosen() {
        for (const char* option : {"--host", "--inventory"}) {
            if (EmptyFileName(option)) {
                std::cerr << "tarnstats: " << option << " needs a file name" << kSeeHelp << '\n';
                return kCommandCount;
            }
        }
        std::size_t chosen = kCommandCount;
        for (std::size_t i = 0; i < kCommandCount; ++i) {
            if (app.got_subcommand(kCommands[i]->name)) chosen = i;
        }
        if (chosen == kCommandCount) {
            std::cerr << "tarnstats: " << (stray.empty() ? "no command" : "unknown command \"" + stray + "\"")
                      << ": expected one of " << CommandList() << kSeeHelp << '\n';
        } else if (!stray.empty()) {
            std::cerr << "tarnstats: The following argument was not expected: " << stray << kSeeHelp << '\n';
            chosen = kCommandCount;
        }
        return chosen;
    }
};

int Run(CommandLine& line, std::size_t index) {
    const Tool::Command& command = *kCommands[index];
    const Tool::GlobalOptions& o = line.global;
    Plinth::Service::GetApp()->GetLogService()->SetAllLevels(o.verbose ? kVerboseLogLevels : 0u);
    Tool::Context context{o, nullptr, nullptr, nullptr, std::cout, std::cerr};
    std::unique_ptr<Client::HostSource> host;
    if (command.readsHost) {
        host = Tool::OpenHost(o, line.app);
        context.host = host.get();
    }
    Plinth::Ref<StatsRegistry::KELStats> stats;
    std::unique_ptr<Client::StatNames> statNames;
    if (command.usesLibrary) {
        StatsRegistry::KELStatsFactory::GetKELStats(stats);
        Plinth::RefVector<StatsRegistry::StatDef> defs;
        stats->GetStatsList(defs);
        statNames = std::make_unique<Client::StatNames>(std::move(defs));
        context.stats = stats.Get();
        context.statNames = statNames.get();
    }
    return line.runners[index](context);
}

// Every write is checked: output that did not reach its file or pipe fails the run. A closed pipe
// (`| head`) ends it quietly; any other failure says why in one line.
int Finish(int status) {
    const int failed = std::cout ? 0 : errno;  // that of the write that failed, when one did
    errno = 0;
    std::cout.flush();
    if (std::cout) return status;
    const int why = failed != 0 ? failed : errno != 0 ? errno : EIO;
    if (why != EPIPE) std::cerr << "tarnstats: cannot write the output: " << std::strerror(why) << '\n';
    return Tool::kExitInternal;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a failed write (Finish), not a signal
    CommandLine line;
    try {
        line.app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return line.app.exit(e);
        std::cerr << "tarnstats: " << e.what() << kSeeHelp << '\n';
        return Tool::kExitBadInput;
    }
    const std::size_t command = line.Chosen();
    if (command == kCommandCount) return Tool::kExitBadInput;
    try {
        return Finish(Run(line, command));
    } catch (const Tool::UsageError& e) {
        std::cerr << "tarnstats: " << e.what() << '\n';
        return Tool::kExitBadInput;
    } catch (const std::exception& e) {
        std::cerr << "tarnstats: internal error: " << e.what() << '\n';
        return Tool::kExitInternal;
    }
}
