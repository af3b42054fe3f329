// The two fronts of `tarnstats top`: frames as text (batch mode) and the full-screen view.
//
// Both take a sample of the host every `delay` seconds (from the start of the first, never
// closer), `count` times (0: until stopped), and stop early on Ctrl-C or SIGTERM (StopSignal.h)
// after restoring what they changed; a stop is a success. The screen also stops on q and
// re-sorts on a sort key's letter (TopFrame.h), redrawing at once with the same sample.
// REQUIRES: the context's host, library and stat names are set.
// Throws: UsageError when the host's inventory is refused, and RunScreen when the output is no
// terminal ncurses can use; the terminal is restored first.
#pragma once

#include <string>

#include "tools/Command.h"
#include "tools/top/TopFrame.h"

namespace Tool::Top {

struct Settings {
    double delay = 2;
    std::string delayText = "2";
    unsigned long count = 0;
    SortKey key = SortKey::Cpu;
    bool raw = false;  // VM values as the kernel's numbers (TopText.h)
};

// The host now, sorted by `key`, its VMs marked against the frame `before` (none for the first).
// THROWS UsageError when the inventory is refused.
Frame NextFrame(Context& c, SortKey key, const Frame* before);
// The local time now, "12:00:01".
std::string ClockTime();

int RunBatch(Context& c, const Settings& s);
int RunScreen(Context& c, const Settings& s);

}  // namespace Tool::Top
