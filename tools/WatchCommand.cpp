// `tarnstats watch`: get, round after round.
#include <memory>

#include "tools/Command.h"

namespace Tool {
namespace {

// Interval and count are kept as the text given, with the defaults the help text names, and are
// checked only when the runner runs.
struct WatchCommandOptions {
    RequestOptions requests;
    FormatOptions format;
    std::string interval = "2";
    std::string count = "0";
};

Runner BindWatch(CLI::App& watch) {
    auto o = std::make_shared<WatchCommandOptions>();
    AddRequestOptions(watch, o->requests, o->format);
    AddFormatOptions(watch, o->format);
    watch.add_option("--interval", o->interval, "Seconds between rounds, fractions allowed (default 2)")->type_name("S");
    watch.add_option("--count", o->count, "Stop after N rounds (default: never)")->type_name("N");
    return [o](Context& c) {
        WatchOptions rounds;
        // The bounds passed are 86400 seconds for the interval and 0 to 999999999 rounds for the
        // count.
        rounds.interval = Seconds(o->interval, "--interval", 86400);
        rounds.count = Count(o->count, "--count", 0, 999999999);
        const Format format = o->format.Of();
        // A table header is printed unless noHeader is set, and all comes from the request
        // options.
        const GetOptions options{o->format.human, !o->format.noHeader, o->requests.all};
        return RunWatch(*c.statNames, *c.stats, *c.host, o->requests.Requests(), rounds, c.out, c.err, options, format);
    };
}

}  // namespace

const Command kWatchCommand{"watch", "Repeat a get every few seconds", true, true, BindWatch};

}  // namespace Tool
