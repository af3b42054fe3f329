/*
 * Reports the process's own resources by reading /proc/self/stat with /proc/stat,
 * /proc/self/statm, /proc/self/fd and the RLIMIT_NOFILE limit. Each source becomes one unlabelled
 * family through Family. A source that cannot be read leaves out its family and makes Collect
 * return false. A failed getrlimit only leaves out process_max_fds.
 */
#include "exporter/ProcessCollector.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "client/Exposition.h"

namespace Exporter {

namespace {

using Client::AppendFamilyHeader;
using Client::AppendSample;

void Family(std::string& out, const char* name, const char* help, const char* type, double value) {
    char text[64];
    // %.17g keeps the double's full precision, so counters such as CPU seconds lose no digits.
    std::snprintf(text, sizeof text, "%.17g", value);
    AppendFamilyHeader(out, name, help, type);
    AppendSample(out, name, {}, text);
}

// Fields 14 (utime), 15 (stime) and 22 (starttime) of /proc/self/stat, in clock ticks.
bool StatTicks(double& cpu, double& start) {
    std::ifstream in("/proc/self/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    // rfind finds the last ')', so a ')' inside the command name is also passed over.
    const std::size_t close = line.rfind(')');  // the command name may hold spaces
    if (close == std::string::npos) return false;
    // close + 2 skips ") ", so the first token is field 3, which is why the loop counter starts at
    // 3.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
        if (i == 22) start = std::stod(field);
    }
    cpu = utime + stime;
    // False when the stream ran out before field 22. True once field 22 was read.
    return static_cast<bool>(fields);
}

bool BootTime(double& seconds) {
    std::ifstream in("/proc/stat");
    std::string key;
    while (in >> key) {
        // The number after "btime" is the boot time in seconds since the epoch.
        if (key == "btime") return static_cast<bool>(in >> seconds);
        // Skips the rest of a line whose key is not btime, up to 1 MiB of it.
        in.ignore(1 << 20, '\n');
    }
    return false;
}

}  // namespace

bool ProcessCollector::Collect(const ScrapeState&, std::string& out) {
    bool ok = true;
    // Clock ticks per second, for example 100. It converts the tick counts of /proc/self/stat to
    // seconds.
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    double cpu = 0, start = 0, boot = 0;
    if (StatTicks(cpu, start) && BootTime(boot)) {
        Family(out, "process_cpu_seconds_total", "User and system CPU time spent in seconds.", "counter", cpu / ticks);
        // starttime counts ticks since boot. For example, boot 1700000000 with 12345 ticks at 100
        // Hz gives 1700000123.45.
        Family(out, "process_start_time_seconds", "Start time of the process since unix epoch in seconds.", "gauge",
               boot + start / ticks);
    } else {
        ok = false;
    }
    long pages = 0, resident = 0;
    std::ifstream statm("/proc/self/statm");
    // The second number in statm is the resident size in pages. For example, 2500 pages of 4096
    // bytes give 10240000 bytes.
    if (statm >> pages >> resident) {
        Family(out, "process_resident_memory_bytes", "Resident memory size in bytes.", "gauge",
               static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)));
    } else {
        ok = false;
    }
    if (DIR* fds = opendir("/proc/self/fd")) {
        double open = -1;  // the directory's own descriptor is not counted
        while (const dirent* entry = readdir(fds)) open += entry->d_name[0] != '.';
        closedir(fds);
        Family(out, "process_open_fds", "Number of open file descriptors.", "gauge", open);
    } else {
        ok = false;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        Family(out, "process_max_fds", "Maximum number of open file descriptors.", "gauge",
               limit.rlim_cur == RLIM_INFINITY ? -1.0 : static_cast<double>(limit.rlim_cur));
    }
    return ok;
}

}  // namespace Exporter
