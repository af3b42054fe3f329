#!/usr/bin/env python3
"""The fleet dashboard on the scale-out path, run by CTest: a Prometheus in agent mode scrapes two
exporters (the sample host and a host file, both in motion) and remote-writes into a second
Prometheus started with its remote-write receiver and the fleet's rules. Every expression of the
dashboard must return at least one series there, without an error, within a bounded time, and the
per-host and per-cluster VM counts must be the hosts' (`tarnstats get --json`). The agent also
scrapes a probe that records the Accept header it sends: OpenMetrics must come first, so the
exporters' answers it ingests are OpenMetrics. Everything listens on 127.0.0.1 and is stopped.

    check_dashboard.py --tool TARNSTATS --prometheus PROMETHEUS --host FILE --generator gen_dashboard.py
                       --table metrics.tsv --rules RULES --exporter-doc docs/exporter.md

Exit status 0 when every check passes; otherwise the failures are printed and the status is 1.
"""

import argparse
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_exporter import (Exporter, check, expected_values, finish, query, read_table, start_prometheus,  # noqa: E402
                            stop_prometheus, wait_for, write)

SECONDS = 60  # for every expression to return a series once the targets are up


class Probe(http.server.BaseHTTPRequestHandler):
    """A target that answers a one-sample OpenMetrics body and keeps the Accept headers it gets."""
    accepts = []

    def do_GET(self):  # noqa: N802 (the server's naming)
        Probe.accepts.append(self.headers.get("Accept", ""))
        body = b"# TYPE probe gauge\nprobe 1\n# EOF\n"
        self.send_response(200)
        self.send_header("Content-Type", "application/openmetrics-text; version=1.0.0; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *_):
        pass


def start(opts, work, exporters, probe, servers):
    """The receiver (the rules; remote writes taken in), then the agent scraping the exporters and the
    probe into it, appended to `servers`; the receiver's port."""
    write(os.path.join(work, "receiver.yml"), "global:\n  evaluation_interval: 1s\nrule_files: ['%s']\n" % os.path.abspath(opts.rules))
    server, port = start_prometheus(opts.prometheus, work, "receiver", ["--web.enable-remote-write-receiver",
                                                                         "--storage.tsdb.path", os.path.join(work, "tsdb")])
    servers.append(server)
    write(os.path.join(work, "agent.yml"), "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\nscrape_configs:\n"
          "  - job_name: fleet\n    static_configs:\n      - targets: %s\n        labels: {exporter: tarnstats, cluster: test}\n"
          "  - job_name: probe\n    static_configs:\n      - targets: ['%s']\nremote_write:\n"
          "  - url: http://127.0.0.1:%d/api/v1/write\n    queue_config: {batch_send_deadline: 1s}\n"
          % (json.dumps([e.address for e in exporters]), probe, port))
    servers.append(start_prometheus(opts.prometheus, work, "agent", ["--enable-feature=agent", "--storage.agent.path",
                                                                      os.path.join(work, "wal"), "--storage.remote.flush-deadline=1s"])[0])
    return port


def run_all(port, exprs):
    """Each expression until it returns a series (or errs), for at most SECONDS."""
    pending, deadline = list(exprs), time.monotonic() + SECONDS
    while pending and time.monotonic() < deadline:
        for expr in list(pending):
            try:
                if query(port, expr):
                    pending.remove(expr)
            except urllib.error.HTTPError as error:
                check(False, "%s: %s" % (expr, error.read().decode()[:300]))
                pending.remove(expr)
        time.sleep(1)
    for expr in pending:
        check(False, "no series within %d s: %s" % (SECONDS, expr))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--prometheus", required=True)
    parser.add_argument("--rules", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--generator", required=True)
    parser.add_argument("--table", required=True)
    parser.add_argument("--exporter-doc", required=True)
    opts = parser.parse_args()
    exprs = subprocess.run([sys.executable, opts.generator, "--table", opts.table, "--rules", opts.rules, "--exporter-doc",
                            opts.exporter_doc, "--exprs"], capture_output=True, text=True, check=True, timeout=60).stdout.split("\n")
    exprs = [e for e in exprs if e]
    check(len(exprs) > 20, "only %d expressions" % len(exprs))
    work = tempfile.mkdtemp(prefix="tarnstats-dashboard-")
    probe = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Probe)
    threading.Thread(target=probe.serve_forever, daemon=True).start()
    exporters = [Exporter(opts.tool, before=["--motion", "7"]), Exporter(opts.tool, opts.host, before=["--motion", "3"])]
    servers = []
    try:
        table = read_table(opts.table)
        vms = [len(expected_values(opts.tool, h, table)["tarnstats_vm_cpu_usage_hertz"]) for h in (None, opts.host)]
        port = start(opts, work, exporters, "127.0.0.1:%d" % probe.server_address[1], servers)
        if len(wait_for(port, 'up{exporter="tarnstats"} == 1', len(exporters))) == len(exporters):
            run_all(port, exprs)
            # The records over the exporters' VMs (their arithmetic: the rules' promtool tests).
            per_host = wait_for(port, "instance:tarnstats_vms:count", len(exporters), 30)
            check(sorted((r["metric"]["instance"], r["value"][1]) for r in per_host) ==
                  sorted((e.address, str(n)) for e, n in zip(exporters, vms)), "instance:tarnstats_vms:count gave %r" % per_host)
            per_cluster = wait_for(port, 'cluster:tarnstats_vms:count{cluster="test"}', 1, 30)
            check([r["value"][1] for r in per_cluster] == [str(sum(vms))], "cluster:tarnstats_vms:count gave %r" % per_cluster)
        check(Probe.accepts and Probe.accepts[0].startswith("application/openmetrics-text"),
              "Prometheus did not prefer OpenMetrics: Accept %r" % Probe.accepts[:1])
    finally:
        for server in servers:
            stop_prometheus(server)
        probe.shutdown()
        for e in exporters:
            e.stop()
    return finish()


if __name__ == "__main__":
    sys.exit(main())
