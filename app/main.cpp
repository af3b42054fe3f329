// tarnstats: the stats of a host, read through the library, and the sysinfo schema.
//
//   tarnstats [-v] list [--format table|csv|json | --json] [--no-header] [PATTERN]
//   tarnstats [--host FILE] [--motion SEED] [--inventory FILE] [-v] get [--format F | --json | --prometheus] [--no-header] [-H] (--all | STAT [INSTANCE...] [-r ...]...)
//   tarnstats [--host FILE] [--motion SEED] [--inventory FILE] [-v] watch [--interval S] [--count N] [--format F | --json] [--no-header] [-H] (--all | STAT [INSTANCE...] [-r ...]...)
//   tarnstats schema [--depth N] [NODE | PATH]
//   tarnstats [--host FILE] [-v] read NODE [KEY...]
//   tarnstats [--host FILE] [--motion SEED] [--inventory FILE] [-v] serve [--web.listen-address ADDR:PORT] [--web.config.file FILE] [--web.max-requests N] [--web.telemetry-path PATH] [--log.level LEVEL] [--log.format F]
//   tarnstats [--host FILE] [-v] instances [--format F | --json] [--no-header] NODE [KEY...]
//   tarnstats [--host FILE] [-v] check
//   tarnstats [--host FILE] [--inventory FILE] [-v] vms [--format F | --json] [--no-header]
//   tarnstats [--host FILE] [--motion SEED] [--inventory FILE] [-v] top [-b] [-d SECONDS] [-n COUNT] [-s KEY]
//
// `--host` and `--motion` are there in builds with the simulator only. Exit status: 0 success, 1 a request or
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
#include "tarnstats/KELStats.h"
#include "tools/Command.h"
#include "app/HostChoice.h"
#include "tools/ToolError.h"

namespace Tool {
extern const Command kServeCommand;
}

namespace {

// The library's messages speak of its internals: they are written only when asked for (-v).
constexpr uint32_t kVerboseLogLevels = Plinth::Service::Logger::LOG_ERROR | Plinth::Service::Logger::LOG_WARNING |
                                       Plinth::Service::Logger::LOG_TRACE;

const Tool::Command* const kCommands[] = {&Tool::kListCommand,     &Tool::kGetCommand,   &Tool::kWatchCommand,
                                          &Tool::kSchemaCommand,   &Tool::kReadCommand,  &Tool::kInstancesCommand,
                                          &Tool::kCheckCommand,    &Tool::kVmsCommand,   &Tool::kTopCommand,
                                          &Tool::kServeCommand};

constexpr const char* kExitStatuses =
    "Exit status: 0 success; 1 a request or read found no value (stderr says why); 2 bad usage or input;\n"
    "3 an internal failure; 4 (check) the host's schema differs from the compiled-in one.";

std::string CommandList() {
    std::string out;
    for (const auto* c : kCommands) out += (out.empty() ? "" : ", ") + std::string(c->name);
    return out;
}

// The first word that is no option of the tool (--host, --inventory and --motion take the word
// after them), or "".
std::string CommandWord(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--host" || word == "--inventory" || word == "--motion") {
            ++i;
            continue;
        }
        if (!word.empty() && word[0] == '-') continue;
        return word;
    }
    return "";
}

int Run(const Tool::Command& command, const Tool::Options& o, const CLI::App& app) {
    Plinth::Service::GetApp()->GetLogService()->SetAllLevels(o.verbose ? kVerboseLogLevels : 0u);
    Tool::Context context{o, nullptr, nullptr, nullptr, std::cout, std::cerr};
    std::unique_ptr<Client::HostSource> host;
    if (command.readsHost) {
        host = Tool::OpenHost(o, app);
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
    return command.run(context);
}

// A global option that takes a file name, given without one.
bool MissingFileName(int argc, char** argv, const std::string& option) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == option + "=" || (word == option && (i + 1 == argc || argv[i + 1][0] == '\0'))) return true;
    }
    return false;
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
    Tool::Options o;
    CLI::App app{std::string("The capacity and contention stats of ") + Tool::kHostDescription + ", read through libtarnstats.",
                 "tarnstats"};
    app.require_subcommand(1);
    app.fallthrough();
    app.set_version_flag("--version", std::string("tarnstats ") + TARNSTATS_VERSION);
    app.footer(kExitStatuses);
    Tool::AddHostOptions(app, o);
    app.add_flag("-v,--verbose", o.verbose, "Also write the library's own messages (errors, warnings, trace) to stderr");
    for (const auto* c : kCommands) c->addOptions(*app.add_subcommand(c->name, c->help), o);

    for (const char* option : {"--host", "--inventory"}) {
        if (app.get_option_no_throw(option) != nullptr && MissingFileName(argc, argv, option)) {
            std::cerr << "tarnstats: " << option << " needs a file name (tarnstats --help shows the usage)\n";
            return Tool::kExitBadInput;
        }
    }
    const std::string word = CommandWord(argc, argv);
    const Tool::Command* command = nullptr;
    for (const auto* c : kCommands) {
        if (word == c->name) command = c;
    }
    if (!word.empty() && command == nullptr) {
        std::cerr << "tarnstats: unknown command \"" << word << "\": expected one of " << CommandList()
                  << " (tarnstats --help shows the usage)\n";
        return Tool::kExitBadInput;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
        const std::string what = app.get_subcommands().empty() && word.empty()
                                     ? "no command: expected one of " + CommandList()
                                     : std::string(e.what());
        std::cerr << "tarnstats: " << what << " (tarnstats --help shows the usage)\n";
        return Tool::kExitBadInput;
    }
    for (const auto* c : kCommands) {
        if (app.got_subcommand(c->name)) command = c;
    }
    try {
        return Finish(Run(*command, o, app));
    } catch (const Tool::UsageError& e) {
        std::cerr << "tarnstats: " << e.what() << '\n';
        return Tool::kExitBadInput;
    } catch (const std::exception& e) {
        std::cerr << "tarnstats: internal error: " << e.what() << '\n';
        return Tool::kExitInternal;
    }
}
