// `tarnstats top`: the host's VMs under a host line, refreshed, on a screen or as text.
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <thread>

#include "tools/ToolError.h"
#include "tools/top/StopSignal.h"
#include "tools/top/TopLoop.h"
#include "tools/top/TopSample.h"
#include "tools/top/TopText.h"

namespace Tool {
namespace Top {

// A nonempty refusal from the inventory becomes a UsageError before any stat is read; with a frame
// before, each VM's change is marked against that frame's VMs.
Frame NextFrame(Context& c, SortKey key, const Frame* before) {
    std::string refusal;
    const Client::HostObjects host = c.host->Objects(refusal);
    if (!refusal.empty()) throw UsageError(refusal);
    Frame frame = MakeFrame(Collect(*c.statNames, *c.stats, host), key);
    if (before != nullptr) MarkChanges(frame.vms, before->vms);
    return frame;
}

// localtime_r fills the local std::tm instead of shared static storage; the 8-character time fits
// the 16-byte buffer.
std::string ClockTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

int RunBatch(Context& c, const Settings& s) {
    // Its destructor restores the earlier handlers however the loop is left, a throw from
    // NextFrame included.
    const StopSignal stop;
    const auto start = std::chrono::steady_clock::now();
    std::optional<Frame> frame;
    for (unsigned long n = 1; s.count == 0 || n <= s.count; ++n) {
        const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(s.delay * static_cast<double>(n - 1)));
        // In short naps, so that a stop is seen even where a signal does not cut a sleep short.
        while (!StopSignal::Requested() && std::chrono::steady_clock::now() < due) {
            std::this_thread::sleep_until(std::min(due, std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
        }
        // Checked again after the wait, so a stop during the last nap ends the loop without
        // reading another sample.
        if (StopSignal::Requested()) break;
        // The first pass has no frame before, so every VM keeps Change::Same.
        frame = NextFrame(c, s.key, frame ? &*frame : nullptr);
        if (n > 1) c.out << '\n';
        for (const auto& line : FrameLines(*frame, Title{ClockTime(), s.delayText + " s", false}, s.raw)) c.out << line << '\n';
        c.out.flush();
        if (!c.out) break;  // main says why
    }
    return kExitOk;
}

}  // namespace Top

namespace {

// Built from SortKeys in its order, with ", " only between entries, e.g. "c cpu, m memory, d disk,
// n network".
std::string KeyList() {
    std::string text;
    for (const auto& k : Top::SortKeys()) text += std::string(text.empty() ? "" : ", ") + k.letter + " " + k.name;
    return text;
}

struct TopOptions {
    std::string interval = "2";
    std::string count = "0";
    bool batch = false;
    bool raw = false;
    std::string sortKey = "cpu";
};

int RunTop(Context& c, const TopOptions& o) {
    Top::Settings s;
    s.delay = Seconds(o.interval, "-d", 86400);
    // A delay of 0 would make every frame due at the same instant.
    if (s.delay <= 0) throw UsageError("-d \"" + o.interval + "\": expected seconds above 0, fractions allowed");
    // The text as typed is kept for the title, so "0.5" is shown as given rather than as a
    // formatted double.
    s.delayText = o.interval;
    s.count = Count(o.count, "-n", 0, 999999999);
    const auto key = Top::SortKeyOf(o.sortKey);
    if (!key) throw UsageError("--sort \"" + o.sortKey + "\": expected one of " + KeyList());
    s.key = *key;
    s.raw = o.raw;
    return o.batch ? Top::RunBatch(c, s) : Top::RunScreen(c, s);
}

// The options live in a shared_ptr that the returned runner captures, so the references CLI11
// binds to its fields stay valid after this function returns, until the runner has run.
Runner BindTop(CLI::App& top) {
    auto holder = std::make_shared<TopOptions>();
    TopOptions& o = *holder;
    top.add_option("-d,--delay", o.interval, "Seconds between frames, above 0, fractions allowed (default 2)")
        ->type_name("SECONDS");
    top.add_option("-n,--count", o.count, "Stop after COUNT frames (default: never)")->type_name("COUNT");
    top.add_flag("-b,--batch", o.batch, "Write the frames as text to stdout, without a full screen");
    top.add_option("-s,--sort", o.sortKey, "Sort the VMs by KEY first: " + KeyList() + " (default cpu)")->type_name("KEY");
    top.add_flag("--raw", o.raw, "Write VM values in the kernel's units (MHz, kB, kB/s, ms) instead of scaled units");
    top.footer(
        "One row per VM under the host's own line, sorted by the key's value from high to low. Keys on the\n"
        "screen: " + KeyList() + " sort by that usage; q quits; Ctrl-C too.\n"
        "VM columns, scaled as the host line's (--raw: in the kernel's units): CPU usage and contention (%),\n"
        "memory usage and its share of the VM's provisioned memory (%), disk throughput and latency, network\n"
        "throughput and dropped packets (the count of the kernel's last collection interval, not a rate).\n"
        "The first column marks a VM that is new since the frame before (+) or whose world ids or world group\n"
        "changed (*): its values are those of its new worlds, never a difference across the change.");
    return [holder](Context& c) { return RunTop(c, *holder); };
}

}  // namespace

const Command kTopCommand{"top", "Show the host's VMs live, sorted by CPU, memory, disk or network (-b: as text)", true,
                          true, BindTop};

}  // namespace Tool
