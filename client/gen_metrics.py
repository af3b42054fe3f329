#!/usr/bin/env python3
"""Checks the exporter's naming table and generates its C++ source and its Markdown page.

Usage: gen_metrics.py TABLE [--source FILE] [--stat-ids FILE] [--markdown FILE] [--check-markdown FILE]

Every broken rule is reported as "TABLE:LINE: error: MESSAGE" and the exit status is 1; outputs
are written only when all rules hold. --check-markdown compares the page the table gives with a
committed copy and fails (status 1) when they differ. --stat-ids writes the header of stat ids by
name (StatIdName says how a name follows from name@objectType) that the simulator uses.

Rules:
- one row per stat, ids 0 to 69 in order; the stat column is name@objectType;
- the unit is one the catalogue uses; the family ends in the suffix of the unit it converts to
  (none for plain numbers) and is tarnstats_ followed by whole words of the vocabulary below;
- families are unique; a counter's name ends in _total and only a counter's does;
- label names come from the label vocabulary, each once per row;
- HELP states the converted unit and never the catalogue's (no percent, MHz, kilobytes);
- the stat ids' names (StatIdName) are unique.
"""

import argparse
import os
import re
import sys

sys.dont_write_bytecode = True  # keep the source tree clean when run from the build
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake"))
from generated_file import write_if_changed  # noqa: E402

# Catalogue unit -> (base unit suffix, C++ enumerator, phrase the HELP must hold).
UNITS = {
    "percent": ("ratio", "SR_UNIT_PERCENT", "ratio from 0 to 1"),
    "kiloBytes": ("bytes", "SR_UNIT_KILOBYTE", "in bytes"),
    "megaBytes": ("bytes", "SR_UNIT_MEGABYTE", "in bytes"),
    "megaHertz": ("hertz", "SR_UNIT_MEGAHERTZ", "in hertz"),
    "number": ("", "SR_UNIT_NUMBER", ""),
    "microsecond": ("seconds", "SR_UNIT_MICROSECOND", "in seconds"),
    "millisecond": ("seconds", "SR_UNIT_MILLISECOND", "in seconds"),
    "second": ("seconds", "SR_UNIT_SECOND", "in seconds"),
    "kiloBytesPerSecond": ("bytes_per_second", "SR_UNIT_KILOBYTEPERSECOND", "in bytes per second"),
    "megaBytesPerSecond": ("bytes_per_second", "SR_UNIT_MEGABYTEPERSECOND", "in bytes per second"),
    "watt": ("watts", "SR_UNIT_WATT", "in watts"),
    "joule": ("joules", "SR_UNIT_JOULE", "in joules"),
}
BASE_SUFFIXES = {"ratio", "bytes", "hertz", "seconds", "bytes_per_second", "watts", "joules"}

# Every word a family name may use: whole words only, no abbreviation of the catalogue's.
WORDS = set("""
tarnstats host vm vcpu vnic vdisk lun pnic storage adapter path disk network memory cpu power
scsi reservation conflicts throughput latency commands aborted bus resets outstanding ios queued
queue depth provisioned usable usage dropped packets per second nfs live migration fault
tolerance iscsi replication entitlement demand contention coscheduling vcpus cores running
reserved consumed by vms userworlds ratio bytes hertz seconds watts joules total
""".split())

# Label vocabulary: one name per kind of key, saying what the value is.
LABELS = {
    "vm": "the VM's managed object id",
    "world_id": "the VM's world id",
    "world_group_id": "the VM's world group id",
    "vcpu": "the virtual CPU's number within its VM",
    "vnic_port_id": "the virtual NIC's port id",
    "disk": "the virtual disk's device name",
    "lun": "the LUN's device name",
    "adapter": "the storage adapter's name",
    "path": "the storage path's name",
    "pnic": "the physical NIC's name",
}
FORBIDDEN_IN_HELP = re.compile(r"percent|%|MHz|megahertz|kilo|\bKB\b|\bkB\b|millisecond|microsecond", re.I)
# The catalogue's stat count, read from the public header that declares it.
_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "include", "tarnstats", "StatCatalogue.h")
STAT_COUNT = int(re.search(r"constexpr uint32_t kStatCount = (\d+);", open(_HEADER).read()).group(1))
MAX_LABELS = 3


class Row:
    def __init__(self, line_no, fields):
        self.line = line_no
        self.id, self.stat, self.unit, self.family, self.type, labels, self.help = fields
        self.labels = [] if labels == "-" else labels.split(",")


def read_rows(path, errors):
    rows = []
    with open(path, encoding="utf-8") as f:
        for n, text in enumerate(f, 1):
            text = text.rstrip("\n")
            if not text or text.startswith("#"):
                continue
            fields = text.split("\t")
            if len(fields) != 7:
                errors.append((n, f"expected 7 tab-separated columns, found {len(fields)}"))
                continue
            rows.append(Row(n, fields))
    return rows


def check(rows, errors):
    families = {}
    if len(rows) != STAT_COUNT:
        errors.append((0, f"expected {STAT_COUNT} rows, found {len(rows)}"))
    for index, r in enumerate(rows):
        def fail(message):
            errors.append((r.line, message))
        if r.id != str(index):
            fail(f"row {index} has id {r.id!r}; rows go in stat id order from 0")
        if not re.fullmatch(r"[A-Za-z0-9.]+@[A-Za-z]+", r.stat):
            fail(f"stat {r.stat!r} is not name@objectType")
        if r.unit not in UNITS:
            fail(f"unknown unit {r.unit!r}; expected one of {', '.join(UNITS)}")
            continue
        suffix = UNITS[r.unit][0]
        if not re.fullmatch(r"tarnstats(_[a-z0-9]+)+", r.family):
            fail(f"family {r.family!r} is not tarnstats_ and snake case words")
        words = r.family.split("_")
        unknown = [w for w in words if w not in WORDS]
        if unknown:
            fail(f"family {r.family!r} uses words outside the vocabulary: {', '.join(unknown)}")
        name = r.family[:-len("_total")] if r.family.endswith("_total") else r.family
        if r.type not in ("gauge", "counter"):
            fail(f"type {r.type!r} is neither gauge nor counter")
        if (r.type == "counter") != r.family.endswith("_total"):
            fail("a counter's name, and only a counter's, ends in _total")
        if suffix and not name.endswith("_" + suffix):
            fail(f"family {r.family!r} of unit {r.unit} must end in _{suffix}")
        if not suffix and any(name.endswith("_" + s) for s in BASE_SUFFIXES):
            fail(f"family {r.family!r} of unit {r.unit} carries a unit suffix")
        if r.family in families:
            fail(f"family {r.family!r} is already used at line {families[r.family]}")
        families[r.family] = r.line
        if len(r.labels) > MAX_LABELS:
            fail(f"{len(r.labels)} labels; a stat has at most {MAX_LABELS} levels")
        for label in r.labels:
            if label not in LABELS:
                fail(f"label {label!r} is not in the vocabulary: {', '.join(LABELS)}")
        if len(set(r.labels)) != len(r.labels):
            fail("a label is repeated")
        phrase = UNITS[r.unit][2]
        if not r.help.strip():
            fail("empty help")
        if phrase and phrase not in r.help:
            fail(f"help must state the unit: {phrase!r}")
        if FORBIDDEN_IN_HELP.search(r.help):
            fail(f"help names a unit other than the family's: {FORBIDDEN_IN_HELP.search(r.help).group(0)!r}")
        if '"' in r.help or "\\" in r.help:
            fail("help holds a quote or a backslash")
    names = {}
    for r in rows:
        name = StatIdName(r.stat)
        if name in names:
            errors.append((r.line, f"stat id name {name} is already that of line {names[name]}"))
        names[name] = r.line


def StatIdName(stat):
    """The enumerator of a stat id: k, then every word of name@objectType with a capital first
    letter, a word in capitals as a capital and lower case ("disk.throughput.usage@VM" gives
    kDiskThroughputUsageVm, "...@vmLUN" ...VmLun, "...@pNic" ...PNic)."""
    words = []
    for part in re.split(r"[.@]", stat):
        for word in re.split(r"(?<=[a-z0-9])(?=[A-Z])", part):
            words.append(word[0].upper() + (word[1:].lower() if word.isupper() else word[1:]))
    return "k" + "".join(words)


def stat_ids(rows):
    out = ["// Generated by client/gen_metrics.py from client/metrics.tsv. Do not edit.",
           "// The catalogue's stat ids by name, from the stats' name@objectType (StatIdName in the",
           "// generator says how); the naming table's rows, and so these ids, are checked against the",
           "// catalogue by the exporter's tests.",
           "#pragma once", "", "#include \"tarnstats/StatCatalogue.h\"", "", "namespace Sim {", "",
           "enum StatId : long {"]
    for r in rows:
        out.append(f"    {StatIdName(r.stat)} = {r.id},  // {r.stat}")
    out += ["};", "",
            f"static_assert(StatsRegistry::kStatCount == {len(rows)}, \"one stat id name per stat of the catalogue\");",
            "", "}  // namespace Sim", ""]
    return "\n".join(out)


def cpp_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def source(rows):
    out = ["// Generated by client/gen_metrics.py from client/metrics.tsv. Do not edit.",
           '#include "client/MetricTable.h"', "", "namespace Client {", "",
           f"const MetricDef kMetricTable[{STAT_COUNT}] = {{"]
    for r in rows:
        labels = ", ".join(cpp_string(label) for label in r.labels) or "nullptr"
        kind = "MetricType::Counter" if r.type == "counter" else "MetricType::Gauge"
        out.append(f"    {{{r.id}, {cpp_string(r.stat)}, {cpp_string(r.family)}, {kind}, "
                   f"StatsRegistry::{UNITS[r.unit][1]},")
        out.append(f"     {cpp_string(r.help)},")
        out.append(f"     {len(r.labels)}, {{{labels}}}}},")
    out += ["};", "", "}  // namespace Client", ""]
    return "\n".join(out)


def markdown(rows):
    out = ["# Metrics of the exporter", "",
           "Generated from `client/metrics.tsv` (the naming table that `tarnstats serve` and",
           "`tarnstats get --prometheus` use); the build checks that this page matches it.", "",
           "Every value is converted to the family's base unit: kilobytes and megabytes to bytes,",
           "megahertz to hertz, milliseconds and microseconds to seconds, percentages to a ratio from",
           "0 to 1. Every family holds one object type; series of one family carry the same labels.",
           "", "## Labels", "", "| label | value |", "|---|---|"]
    for name, meaning in LABELS.items():
        out.append(f"| `{name}` | {meaning} |")
    out += ["", "A VM appears under its world id in some families, its world group id or its managed",
            "object id in others; `tarnstats_vm_info{vm, world_id, world_group_id} 1` joins them:",
            "", "```", "tarnstats_vm_network_throughput_bytes_per_second",
            "  * on(world_group_id) group_left(vm) tarnstats_vm_info", "```", "",
            "## Families", "", "| family | type | labels | stat | from | help |", "|---|---|---|---|---|---|"]
    for r in rows:
        labels = ", ".join(f"`{label}`" for label in r.labels) or "-"
        out.append(f"| `{r.family}` | {r.type} | {labels} | {r.id} `{r.stat}` | {r.unit} | {r.help} |")
    out.append("")
    return "\n".join(out)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("table")
    parser.add_argument("--source")
    parser.add_argument("--stat-ids")
    parser.add_argument("--markdown")
    parser.add_argument("--check-markdown")
    args = parser.parse_args(argv)
    errors = []
    rows = read_rows(args.table, errors)
    check(rows, errors)
    for line, message in errors:
        print(f"{args.table}:{line}: error: {message}", file=sys.stderr)
    if errors:
        return 1
    if args.source:
        write_if_changed(args.source, source(rows))
    if args.stat_ids:
        write_if_changed(args.stat_ids, stat_ids(rows))
    if args.markdown:
        write_if_changed(args.markdown, markdown(rows))
    if args.check_markdown:
        with open(args.check_markdown, encoding="utf-8") as f:
            if f.read() != markdown(rows):
                print(f"{args.check_markdown}: differs from what {args.table} gives; regenerate it with "
                      f"{sys.argv[0]} {args.table} --markdown {args.check_markdown}", file=sys.stderr)
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
