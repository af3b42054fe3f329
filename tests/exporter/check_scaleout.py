#!/usr/bin/env python3
"""The scale-out path end to end, run by CTest: a Prometheus in agent mode scrapes three
`tarnstats serve` exporters of the sample host and remote-writes into a second Prometheus started
with its remote-write receiver, which evaluates the fleet's recording rules. The receiver must
hold the per-host and per-cluster records of the values `tarnstats get --json` gives (the series
themselves as Prometheus stores them: check_exporter.py prometheus).
Every server listens on 127.0.0.1 only, is bounded in time (90 s to see the data) and is stopped.

    check_scaleout.py --tool TARNSTATS --table metrics.tsv --prometheus PROMETHEUS --rules RULES
"""

import argparse
import decimal
import json
import os
import shutil
import sys
import tempfile

from check_exporter import (Exporter, check, expected_values, finish, read_table, start_prometheus, stop_prometheus,
                            wait_for, write)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--tool", "--table", "--prometheus", "--rules"):
        parser.add_argument(option, required=True)
    opts = parser.parse_args()
    work = tempfile.mkdtemp(prefix="tarnstats-scaleout-")
    shutil.copy(opts.rules, os.path.join(work, "tarnstats.rules.yml"))
    exporters = [Exporter(opts.tool) for _ in range(3)]
    servers = []
    try:
        expected = expected_values(opts.tool, None, read_table(opts.table))
        write(os.path.join(work, "receiver.yml"), "global:\n  evaluation_interval: 1s\nrule_files:\n  - tarnstats.rules.yml\n")
        servers.append(start_prometheus(opts.prometheus, work, "receiver", ["--web.enable-remote-write-receiver",
                                                                             "--storage.tsdb.path", os.path.join(work, "tsdb")]))
        receiver = servers[0][1]
        write(os.path.join(work, "agent.yml"),
              "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\nscrape_configs:\n  - job_name: hypervisors\n"
              "    static_configs:\n      - targets: %s\n        labels: {cluster: lab}\n"
              "    relabel_configs:\n      - target_label: exporter\n        replacement: tarnstats\n"
              "remote_write:\n  - url: http://127.0.0.1:%d/api/v1/write\n    queue_config: {batch_send_deadline: 1s}\n"
              % (json.dumps([e.address for e in exporters]), receiver))
        servers.append(start_prometheus(opts.prometheus, work, "agent", ["--enable-feature=agent", "--storage.agent.path",
                                                                          os.path.join(work, "wal"), "--storage.remote.flush-deadline=1s"]))
        up = 'up{exporter="tarnstats",job="hypervisors",cluster="lab"} == 1'
        if len(wait_for(receiver, up, len(exporters))) < len(exporters):
            return
        vms = len(expected["tarnstats_vm_cpu_usage_hertz"])
        per_host = wait_for(receiver, "instance:tarnstats_vms:count", len(exporters), 30)
        check(sorted((r["metric"]["instance"], r["value"][1]) for r in per_host) ==
              sorted((e.address, str(vms)) for e in exporters), "instance:tarnstats_vms:count gave %r" % per_host)
        per_cluster = wait_for(receiver, 'cluster:tarnstats_vms:count{cluster="lab"}', 1, 30)
        check([r["value"][1] for r in per_cluster] == [str(3 * vms)], "cluster:tarnstats_vms:count gave %r" % per_cluster)
        highest = max(expected["tarnstats_vm_cpu_contention_ratio"].values())
        per_cluster = wait_for(receiver, 'cluster:tarnstats_vm_cpu_contention_ratio:max{cluster="lab"}', 1, 30)
        check(len(per_cluster) == 1 and decimal.Decimal(per_cluster[0]["value"][1]) == highest,
              "cluster:tarnstats_vm_cpu_contention_ratio:max gave %r, expected %s" % (per_cluster, highest))
    finally:
        for server, _ in servers:
            stop_prometheus(server)
        for e in exporters:
            e.stop()
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
    sys.exit(finish())
