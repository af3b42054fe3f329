// The text of a `tarnstats top` frame: the lines the screen shows and batch mode prints.
//
// Line 1 is the title (the time of the sample, the refresh, the sort key; the keys on a screen),
// line 2 the host line (the host's own values, scaled for people: "cpu 5.2 GHz of 20.0 GHz"),
// line 3 blank, line 4 the column header and then one row per VM in the frame's order ("-" for a
// value the host does not give): a mark ("+" a new VM, "*" a VM whose identity changed, blank
// otherwise; TopFrame.h), vm, name, cpu (CPU usage), cont_% (CPU contention), mem (memory usage),
// mem_% (of the VM's provisioned memory), disk (throughput), lat (disk latency), net (throughput)
// and drops (the kernel's last collection interval). Usages, throughputs and latency are scaled
// as the host line's (Units.h: "2.4 GHz", "31.3 GiB", "58.6 MiB/s", "12 ms"); `raw` writes them
// as the kernel's numbers instead, under headers that name the unit (cpu_MHz, mem_kB,
// disk_kB/s, lat_ms, net_kB/s). Percentages and counts are numbers either way. Columns are
// aligned by characters (TextTable.h); the lines are as many as the frame's VMs and 4.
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

std::vector<std::string> FrameLines(const Frame& frame, const Title& title, bool raw = false);

// The first `columns` characters of `line` (UTF-8), never cutting a character in two.
std::string CutToWidth(const std::string& line, std::size_t columns);

}  // namespace Tool::Top
