#!/usr/bin/env python3
"""Writes the Grafana dashboard of a fleet of hosts scraped through `tarnstats serve`.

    gen_dashboard.py --table client/metrics.tsv --rules exporter/rules/tarnstats.rules.yml
                     --exporter-doc docs/exporter.md (--out FILE | --check FILE | --exprs)

Every series a panel's expression names must exist: a family of the naming table, a record of
the rules, one of the exporter's own families (the table of docs/exporter.md) or `up`; otherwise
the script names it and fails (status 1) without writing. --check compares the dashboard with a
checked-in copy (status 1 when they differ); --exprs prints every expression, one per line, with
the dashboard's variables set to match every host (for a test that runs them against Prometheus).
"""

import argparse
import json
import re
import sys

INSTANCE = 'instance=~"$instance"'
VM_BY_WORLD = "max by (instance, world_id, vm) (tarnstats_vm_info)"
VM_BY_GROUP = "max by (instance, world_group_id, vm) (tarnstats_vm_info)"


def per_vm(family, key, top=10):
    """The `top` VMs by `family`, named by their moid through tarnstats_vm_info."""
    info = VM_BY_WORLD if key == "world_id" else VM_BY_GROUP
    return "topk(%d, %s{%s} * on(instance, %s) group_left(vm) %s)" % (top, family, INSTANCE, key, info)


# Rows of panels: (title, [(panel title, expression, Grafana unit, legend)]).
ROWS = [
    ("Host overview", [
        ("Hosts up by cluster", "cluster:tarnstats_hosts_up:count", "short", "{{cluster}}"),
        ("VMs by host", "instance:tarnstats_vms:count{%s}" % INSTANCE, "short", "{{instance}}"),
        ("CPU used", "instance:tarnstats_host_cpu_usage:ratio{%s}" % INSTANCE, "percentunit", "{{instance}}"),
        ("Memory used", "instance:tarnstats_host_memory_usage:ratio{%s}" % INSTANCE, "percentunit", "{{instance}}"),
        ("CPU contention", "tarnstats_host_cpu_contention_ratio{%s}" % INSTANCE, "percentunit", "{{instance}}"),
        ("Memory contention", "tarnstats_host_memory_contention_ratio{%s}" % INSTANCE, "percentunit", "{{instance}}"),
        ("Power", "tarnstats_host_power_usage_watts{%s}" % INSTANCE, "watt", "{{instance}}"),
    ]),
    ("Per-VM CPU", [
        ("CPU contention, top 10 VMs", per_vm("tarnstats_vm_cpu_contention_ratio", "world_id"), "percentunit",
         "{{instance}} {{vm}}"),
        ("Co-scheduling contention, top 10 VMs", per_vm("tarnstats_vm_coscheduling_contention_ratio", "world_id"),
         "percentunit", "{{instance}} {{vm}}"),
        ("CPU usage, top 10 VMs", per_vm("tarnstats_vm_cpu_usage_hertz", "world_id"), "hertz", "{{instance}} {{vm}}"),
        ("Worst VM CPU contention by host", "instance:tarnstats_vm_cpu_contention_ratio:max{%s}" % INSTANCE,
         "percentunit", "{{instance}}"),
    ]),
    ("Per-VM memory", [
        ("Memory contention, top 10 VMs", per_vm("tarnstats_vm_memory_contention_ratio", "world_id"), "percentunit",
         "{{instance}} {{vm}}"),
        ("Memory used, top 10 VMs", per_vm("tarnstats_vm_memory_usage_bytes", "world_id"), "bytes", "{{instance}} {{vm}}"),
        ("Memory used by VMs by host", "instance:tarnstats_vm_memory_usage_bytes:sum{%s}" % INSTANCE, "bytes",
         "{{instance}}"),
    ]),
    ("Per-VM disk", [
        ("Disk latency, top 10 VMs", per_vm("tarnstats_vm_disk_latency_seconds", "world_id"), "s", "{{instance}} {{vm}}"),
        ("Disk throughput, top 10 VMs", per_vm("tarnstats_vm_disk_throughput_bytes_per_second", "world_id"), "Bps",
         "{{instance}} {{vm}}"),
        ("Worst virtual disk latency by host", "instance:tarnstats_vdisk_latency_seconds:max{%s}" % INSTANCE, "s",
         "{{instance}}"),
    ]),
    ("Network contention", [
        ("Dropped packets, top 10 VMs", per_vm("tarnstats_vm_network_dropped_packets", "world_group_id"), "short",
         "{{instance}} {{vm}}"),
        ("Network throughput, top 10 VMs", per_vm("tarnstats_vm_network_throughput_bytes_per_second", "world_group_id"),
         "Bps", "{{instance}} {{vm}}"),
        ("Uplink dropped packets", "tarnstats_pnic_dropped_packets{%s}" % INSTANCE, "short", "{{instance}} {{pnic}}"),
        ("Uplink use of its capacity", "tarnstats_pnic_throughput_bytes_per_second{%s} / "
         "tarnstats_pnic_usable_bytes_per_second{%s}" % (INSTANCE, INSTANCE), "percentunit", "{{instance}} {{pnic}}"),
    ]),
    ("Storage paths", [
        ("Path latency", "tarnstats_storage_path_latency_seconds{%s}" % INSTANCE, "s", "{{instance}} {{path}}"),
        ("Path throughput", "tarnstats_storage_path_throughput_bytes_per_second{%s}" % INSTANCE, "Bps",
         "{{instance}} {{path}}"),
        ("Worst path latency by host", "instance:tarnstats_storage_path_latency_seconds:max{%s}" % INSTANCE, "s",
         "{{instance}}"),
        ("Adapter queue use", "tarnstats_storage_adapter_outstanding_ios_ratio{%s}" % INSTANCE, "percentunit",
         "{{instance}} {{adapter}}"),
    ]),
    ("Exporter health", [
        ("Exporters up", 'up{exporter="tarnstats", %s}' % INSTANCE, "short", "{{instance}}"),
        ("Collectors failing", 'count by (instance) (tarnstats_scrape_collector_success{%s} == 0) or '
         'count by (instance) (tarnstats_scrape_collector_success{%s}) * 0' % (INSTANCE, INSTANCE), "short",
         "{{instance}}"),
        ("Schema compatible", "tarnstats_schema_compatible{%s}" % INSTANCE, "short", "{{instance}}"),
        ("Requests by code", "sum by (instance, code) (rate(tarnstats_exporter_requests_total{%s}[5m]))" % INSTANCE,
         "reqps", "{{instance}} {{code}}"),
        ("Version", "tarnstats_build_info{%s}" % INSTANCE, "short", "{{instance}} {{version}} {{revision}}"),
    ]),
    ("Scrape cost", [
        ("Scrape duration", "tarnstats_exporter_scrape_duration_seconds{%s}" % INSTANCE, "s", "{{instance}}"),
        ("Slowest collectors", "topk(5, tarnstats_scrape_collector_duration_seconds{%s})" % INSTANCE, "s",
         "{{instance}} {{collector}}"),
        ("Collections per second", "rate(tarnstats_exporter_collections_total{%s}[5m])" % INSTANCE, "ops",
         "{{instance}}"),
        ("Exporter CPU", "rate(process_cpu_seconds_total{exporter=\"tarnstats\", %s}[5m])" % INSTANCE, "percentunit",
         "{{instance}}"),
        ("Exporter resident memory", "process_resident_memory_bytes{exporter=\"tarnstats\", %s}" % INSTANCE, "bytes",
         "{{instance}}"),
        ("Samples per scrape", 'scrape_samples_scraped{exporter="tarnstats", %s}' % INSTANCE, "short", "{{instance}}"),
    ]),
]

# Series Prometheus adds to every target itself.
PROMETHEUS_SERIES = {"up", "scrape_samples_scraped"}
NAME = re.compile(r"(?<![\w:{\"$])((?:tarnstats_|process_|instance:|cluster:|up\b|scrape_)[A-Za-z0-9_:]*)")


def known_series(table, rules, doc):
    names = set(PROMETHEUS_SERIES)
    with open(table, encoding="utf-8") as f:
        names |= {line.split("\t")[3] for line in f if line.strip() and not line.startswith("#")}
    with open(rules, encoding="utf-8") as f:
        names |= set(re.findall(r"^\s*- record: (\S+)$", f.read(), re.M))
    with open(doc, encoding="utf-8") as f:
        names |= set(re.findall(r"`((?:tarnstats|process)_[a-z_]+)(?:\{[a-z_,]*\})?`", f.read()))
    return names


def dashboard():
    panels, y, ident = [], 0, 1
    for title, row in ROWS:
        panels.append({"id": ident, "type": "row", "title": title, "collapsed": False,
                       "gridPos": {"h": 1, "w": 24, "x": 0, "y": y}})
        ident, y = ident + 1, y + 1
        for i, (name, expr, unit, legend) in enumerate(row):
            panels.append({"id": ident, "type": "timeseries", "title": name,
                           "datasource": {"type": "prometheus", "uid": "${datasource}"},
                           "fieldConfig": {"defaults": {"unit": unit}, "overrides": []},
                           "gridPos": {"h": 8, "w": 8, "x": 8 * (i % 3), "y": y + 8 * (i // 3)},
                           "targets": [{"refId": "A", "expr": expr, "legendFormat": legend}]})
            ident += 1
        y += 8 * ((len(row) + 2) // 3)
    variables = [
        {"name": "datasource", "type": "datasource", "query": "prometheus", "label": "Prometheus"},
        {"name": "instance", "type": "query", "label": "Host", "multi": True, "includeAll": True, "allValue": ".+",
         "datasource": {"type": "prometheus", "uid": "${datasource}"}, "refresh": 2,
         "query": {"query": 'label_values(up{exporter="tarnstats"}, instance)', "refId": "instances"}},
    ]
    return {"title": "tarnstats fleet", "uid": "tarnstats-fleet", "tags": ["tarnstats"], "timezone": "utc",
            "schemaVersion": 38, "editable": True, "refresh": "30s", "time": {"from": "now-6h", "to": "now"},
            "templating": {"list": variables}, "panels": panels}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--table", required=True)
    parser.add_argument("--rules", required=True)
    parser.add_argument("--exporter-doc", required=True)
    what = parser.add_mutually_exclusive_group(required=True)
    what.add_argument("--out")
    what.add_argument("--check")
    what.add_argument("--exprs", action="store_true")
    opts = parser.parse_args()
    known = known_series(opts.table, opts.rules, opts.exporter_doc)
    exprs = [expr for _, row in ROWS for _, expr, _, _ in row]
    unknown = sorted({name for expr in exprs for name in NAME.findall(expr)} - known)
    if unknown:
        sys.exit("gen_dashboard.py: no such series: " + ", ".join(unknown))
    text = json.dumps(dashboard(), indent=2) + "\n"
    if opts.exprs:
        print("\n".join(e.replace("$instance", ".+") for e in exprs))
    elif opts.check:
        with open(opts.check, encoding="utf-8") as f:
            if f.read() != text:
                sys.exit("gen_dashboard.py: %s differs from what the naming table and the rules give; "
                         "write it again with --out" % opts.check)
    else:
        with open(opts.out, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
