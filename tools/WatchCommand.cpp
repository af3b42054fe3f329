// `tarnstats watch`: get, round after round.
#include "tools/Command.h"

namespace Tool {
namespace {

void AddWatchOptions(CLI::App& watch, Options& o) {
    AddRequestOptions(watch, o);
    AddFormatOptions(watch, o);
    watch.add_flag("--all", o.all, "Every stat, every instance");
    watch.add_option("--interval", o.interval, "Seconds between rounds, fractions allowed (default 2)")->type_name("S");
    watch.add_option("--count", o.count, "Stop after N rounds (default: never)")->type_name("N");
}

int RunWatchCommand(Context& c) {
    WatchOptions watch;
    watch.interval = Seconds(c.options.interval, "--interval", 86400);
    watch.count = Count(c.options.count, "--count", 0, 999999999);
    const Format format = c.options.FormatOf();
    GetOptions options;
    options.human = c.options.human;
    options.header = !c.options.noHeader;
    options.all = c.options.all;
    return RunWatch(*c.statNames, *c.stats, *c.host, c.options.Requests(), watch, c.out, c.err, options, format);
}

}  // namespace

const Command kWatchCommand{"watch", "Repeat a get every few seconds", true, true, AddWatchOptions,
                            RunWatchCommand};

}  // namespace Tool
