#!/usr/bin/env python3
"""The scale-out path end to end, run by CTest: a Prometheus in agent mode scrapes three
`tarnstats serve` exporters of the sample host and remote-writes into a second Prometheus started
with its remote-write receiver, which evaluates the fleet's recording rules. The receiver's query
API must give the values `tarnstats get --json` gives, and the per-host and per-cluster records.
Every server listens on 127.0.0.1 only, is bounded in time (90 s to see the data) and is stopped.

    check_scaleout.py --tool TARNSTATS --table metrics.tsv --prometheus PROMETHEUS --rules RULES
"""

import argparse
import decimal
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import check_exporter
from check_exporter import Exporter, check, expected_values, free_port, query, read_table, same_series

FAMILIES = ["tarnstats_vm_cpu_contention_ratio", "tarnstats_vnic_throughput_bytes_per_second",
            "tarnstats_host_memory_usage_bytes", "tarnstats_vdisk_latency_seconds"]


def start(prometheus, work, name, port, args):
    log = open(os.path.join(work, name + ".log"), "w")
    return subprocess.Popen([prometheus, "--config.file", os.path.join(work, name + ".yml"),
                             "--web.listen-address", "127.0.0.1:%d" % port] + args,
                            stdout=subprocess.DEVNULL, stderr=log)


def stop(server):
    server.send_signal(signal.SIGTERM)
    try:
        server.wait(timeout=30)
    except subprocess.TimeoutExpired:
        server.kill()


def wait_for(port, expression, count, deadline):
    """The results of `expression` at the receiver once it has `count` of them, or before the deadline."""
    results = []
    while time.monotonic() < deadline:
        try:
            results = query(port, expression)
        except OSError:
            results = []
        if len(results) >= count:
            break
        time.sleep(0.5)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--tool", "--table", "--prometheus", "--rules"):
        parser.add_argument(option, required=True)
    opts = parser.parse_args()
    table = read_table(opts.table)
    work = tempfile.mkdtemp(prefix="tarnstats-scaleout-")
    shutil.copy(opts.rules, os.path.join(work, "tarnstats.rules.yml"))
    exporters = [Exporter(opts.tool) for _ in range(3)]
    servers = []
    try:
        expected = expected_values(opts.tool, None, table)
        receiver, agent = free_port(), free_port()
        with open(os.path.join(work, "receiver.yml"), "w") as f:
            f.write("global:\n  evaluation_interval: 1s\nrule_files:\n  - tarnstats.rules.yml\n")
        with open(os.path.join(work, "agent.yml"), "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                    "scrape_configs:\n  - job_name: hypervisors\n    static_configs:\n"
                    "      - targets: %s\n        labels: {cluster: lab}\n"
                    "    relabel_configs:\n      - target_label: exporter\n        replacement: tarnstats\n"
                    "remote_write:\n  - url: http://127.0.0.1:%d/api/v1/write\n"
                    "    queue_config: {batch_send_deadline: 1s}\n"
                    % (json.dumps([e.address for e in exporters]), receiver))
        servers.append(start(opts.prometheus, work, "receiver", receiver,
                             ["--web.enable-remote-write-receiver", "--storage.tsdb.path", os.path.join(work, "tsdb")]))
        servers.append(start(opts.prometheus, work, "agent", agent,
                             ["--enable-feature=agent", "--storage.agent.path", os.path.join(work, "wal"),
                              "--storage.remote.flush-deadline=1s"]))
        deadline = time.monotonic() + 90
        up = wait_for(receiver, 'up{exporter="tarnstats",job="hypervisors",cluster="lab"} == 1', len(exporters), deadline)
        if not check(len(up) == len(exporters), "the receiver saw %d of %d exporters up within 90 s" % (len(up), len(exporters))):
            return
        for family in FAMILIES:
            for e in exporters:
                got = {tuple(r["metric"].get(l, "") for l in table[family]["labels"]): decimal.Decimal(r["value"][1])
                       for r in query(receiver, '%s{instance="%s"}' % (family, e.address))}
                same_series(got, expected[family], "the receiver's %s of %s" % (family, e.address))
        vms = len(expected["tarnstats_vm_cpu_usage_hertz"])
        per_host = wait_for(receiver, "instance:tarnstats_vms:count", len(exporters), deadline)
        check(sorted((r["metric"]["instance"], r["value"][1]) for r in per_host) ==
              sorted((e.address, str(vms)) for e in exporters), "instance:tarnstats_vms:count gave %r" % per_host)
        per_cluster = wait_for(receiver, 'cluster:tarnstats_vms:count{cluster="lab"}', 1, deadline)
        check([r["value"][1] for r in per_cluster] == [str(3 * vms)], "cluster:tarnstats_vms:count gave %r" % per_cluster)
        highest = max(expected["tarnstats_vm_cpu_contention_ratio"].values())
        per_cluster = wait_for(receiver, 'cluster:tarnstats_vm_cpu_contention_ratio:max{cluster="lab"}', 1, deadline)
        check(len(per_cluster) == 1 and decimal.Decimal(per_cluster[0]["value"][1]) == highest,
              "cluster:tarnstats_vm_cpu_contention_ratio:max gave %r, expected %s" % (per_cluster, highest))
    finally:
        for server in servers:
            stop(server)
        for e in exporters:
            e.stop()
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
    for failure in check_exporter.FAILURES:
        print("FAIL: " + failure)
    sys.exit(1 if check_exporter.FAILURES else 0)
