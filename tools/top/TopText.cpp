/*
 * Turns a frame into the lines the screen draws and batch mode prints: a title, the host line, a
 * blank line, then a TextTable of VM rows split back into lines. CutToWidth trims a line to the
 * screen's width without splitting a UTF-8 sequence.
 */
#include "tools/top/TopText.h"

#include <sstream>

#include "tarnstats/StatCatalogue.h"
#include "tools/TextTable.h"
#include "tools/Units.h"

namespace Tool::Top {
namespace {

std::string Number(const Value& v) { return v ? std::to_string(*v) : "-"; }

std::string Human(const Value& v, int32_t unit) { return v ? HumanValue(*v, unit) : "-"; }

const char* Mark(Change change) {
    switch (change) {
        case Change::New: return "+";
        case Change::Identity: return "*";
        case Change::Same: break;
    }
    return "";
}

// `part` as a whole percentage of `whole`, rounded.
std::string Percent(const Value& part, const Value& whole) {
    // A missing part or whole, or a whole of 0 or less, gives "-" rather than a division by zero.
    if (!part || !whole || *whole <= 0) return "-";
    const long double percent = static_cast<long double>(*part) * 100 / static_cast<long double>(*whole);
    // Adding 0.5 before truncating rounds halves up: 512 of 2048 is 25.0 → 25, 1 of 3 is 33.33 →
    // 33, 2 of 3 is 66.67 → 67.
    return std::to_string(static_cast<int64_t>(percent + 0.5L));
}

std::string HostLine(const Frame& f) {
    using namespace StatsRegistry;
    const HostValues& h = f.host;
    return "host  cpu " + Human(h.cpuMhz, SR_UNIT_MEGAHERTZ) + " of " + Human(h.cpuProvisionedMhz, SR_UNIT_MEGAHERTZ) +
           ", " + Human(h.cpuContentionPct, SR_UNIT_PERCENT) + " contention  mem " + Human(h.memKb, SR_UNIT_KILOBYTE) +
           " of " + Human(h.memUsableKb, SR_UNIT_KILOBYTE) + "  disk " + Human(h.diskKbps, SR_UNIT_KILOBYTEPERSECOND) +
           ", " + Human(h.diskLatencyMs, SR_UNIT_MILLISECOND) + "  net " + Human(h.netKbps, SR_UNIT_KILOBYTEPERSECOND) +
           ", " + Number(h.netDrops) + " drops  " + std::to_string(f.vms.size()) + " VMs";
}

std::string TitleLine(const Frame& f, const Title& t) {
    std::string line = "tarnstats top  " + t.time + "  every " + t.every + "  sorted by " + NameOf(f.key);
    if (!t.keys) return line;
    line += "  (";
    for (const auto& k : SortKeys()) line += std::string(1, k.letter) + " " + k.name + ", ";
    return line + "q quit)";
}

}  // namespace

std::vector<std::string> FrameLines(const Frame& frame, const Title& title, bool raw) {
    using namespace StatsRegistry;
    TextTable table(raw ? std::vector<std::string>{" ", "vm", "name", "cpu_MHz", "cont_%", "mem_kB", "mem_%", "disk_kB/s",
                                                   "lat_ms", "net_kB/s", "drops"}
                        : std::vector<std::string>{" ", "vm", "name", "cpu", "cont_%", "mem", "mem_%", "disk", "lat",
                                                   "net", "drops"});
    // Columns 3 to 10 are the eight value columns, cpu to drops; the mark, vm and name stay
    // left-aligned.
    for (std::size_t c = 3; c < 11; ++c) table.AlignRight(c);
    const auto scaled = [raw](const Value& v, int32_t unit) { return raw ? Number(v) : Human(v, unit); };
    for (const auto& vm : frame.vms) {
        table.Add({Mark(vm.change), vm.moid, vm.name.empty() ? "-" : vm.name, scaled(vm.cpuMhz, SR_UNIT_MEGAHERTZ),
                   Number(vm.cpuContentionPct), scaled(vm.memKb, SR_UNIT_KILOBYTE), Percent(vm.memKb, vm.memProvisionedKb),
                   scaled(vm.diskKbps, SR_UNIT_KILOBYTEPERSECOND), scaled(vm.diskLatencyMs, SR_UNIT_MILLISECOND),
                   scaled(vm.netKbps, SR_UNIT_KILOBYTEPERSECOND), Number(vm.netDrops)});
    }
    std::vector<std::string> lines{TitleLine(frame, title), HostLine(frame), ""};
    // The table prints into a string that is split at newlines, so each printed row becomes one
    // line.
    std::istringstream rows([&] {
        std::ostringstream out;
        table.Print(out);
        return out.str();
    }());
    for (std::string line; std::getline(rows, line);) lines.push_back(line);
    return lines;
}

std::string CutToWidth(const std::string& line, std::size_t columns) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const bool starts = (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
        // Counts only bytes that start a character, not 10xxxxxx continuation bytes; the cut falls
        // before character columns+1, so with columns 3, "héllo" keeps "hél" and the é's two bytes
        // stay whole.
        if (starts && seen++ == columns) return line.substr(0, i);
    }
    return line;
}

}  // namespace Tool::Top
