// process_*: the exporter process's own resources, as every Prometheus exporter reports them:
// process_cpu_seconds_total (user and system), process_resident_memory_bytes, process_open_fds,
// process_max_fds (the soft limit) and process_start_time_seconds (since the epoch).
// Reads /proc; a family whose source cannot be read is left out and the collector fails.
#pragma once

#include "exporter/Collector.h"

namespace Exporter {

class ProcessCollector final : public Collector {
public:
    std::string Name() const override { return "process"; }
    bool Collect(const ScrapeState& scrape, std::string& out) override;
};

}  // namespace Exporter
