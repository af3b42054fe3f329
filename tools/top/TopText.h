// The text of a `tarnstats top` frame: the lines the screen shows and batch mode prints.
//
// Line 1 is the title (the time of the sample, the refresh, the sort key; the keys on a screen),
// line 2 the host line (the host's own values, scaled for people: "cpu 5.2 GHz of 20.0 GHz"),
// line 3 blank, line 4 the column header and then one row per VM in the frame's order, every
// value in the kernel's unit as the header names it ("-" for none): vm, name, cpu_MHz, cont_%
// (CPU contention), mem_kB, mem_% (of the VM's provisioned memory), disk_kB/s, lat_ms (disk
// latency), net_kB/s and drops (the kernel's last collection interval). Columns are aligned
// by characters (TextTable.h).
// Guarantees: pure functions; throw only std::bad_alloc.
#pragma once

#include <string>
#include <vector>

#include "tools/top/TopFrame.h"

namespace Tool::Top {

struct Title {
    std::string time;     // of the sample, e.g. "12:00:01"
    std::string every;    // the refresh, e.g. "2 s"
    bool keys = false;    // list the keystrokes (on a screen)
};

std::vector<std::string> FrameLines(const Frame& frame, const Title& title);

// The first `columns` characters of `line` (UTF-8), never cutting a character in two.
std::string CutToWidth(const std::string& line, std::size_t columns);

}  // namespace Tool::Top
