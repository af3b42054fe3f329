#!/usr/bin/env python3
"""Figures and tables of docs/performance.md from one run of the benchmark suite.

Usage: bench/plot.py RUN.json OUT_DIR
RUN.json is what `bench/run.py BENCH_BINARY RUN.json` writes (or the binary's own
`--benchmark_out=RUN.json --benchmark_out_format=json`).
Writes OUT_DIR/time-per-value.svg (time per value of the full scrape against the host's VM count,
per variant, in memory and with kernel crossings, from the interleaved rounds of each scrape's
library benchmark), OUT_DIR/crossing-cost.svg (library / floor, measured and by the model, and
naive / library of the sample host's and the 1024-VM full scrape against the measured cost of one
crossing) and prints the Markdown tables the page quotes. The model: with L and F the library's and
the floor's times per value in memory, k the crossings per value and c the measured cost of one,
library / floor = (L + k c) / (F + k c). Needs matplotlib (Debian: python3-matplotlib).
"""
import json
import os
import re
import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402

HOSTS = [("Small", 6), ("Scale64", 64), ("Scale256", 256), ("Scale1024", 1024)]
VARIANTS = ["library", "floor", "naive", "objects"]
COLOURS = {"library": "tab:blue", "floor": "tab:green", "naive": "tab:red", "objects": "tab:grey"}


def load(path):
    run = json.load(open(path))
    bench = {}
    for b in run["benchmarks"]:
        name = re.sub(r"/iterations:\d+$", "", b["name"])
        if b.get("error_occurred"):
            continue
        bench[name] = b
    return run["context"], bench


def per_value(bench, prefix, host, variant):
    """Seconds per value of a full scrape's variant, from the interleaved rounds of its library
    benchmark (all four variants under the same load), or None."""
    lib = bench.get("%s%s/FullScrape/library" % (prefix, host))
    key = "t_%s_interleaved" % variant
    return lib[key] if lib is not None and key in lib else None


def scrape(bench, prefix, host, variant):
    return bench.get("%s%s/FullScrape/%s" % (prefix, host, variant))


def time_per_value_figure(bench, out):
    fig, ax = plt.subplots(figsize=(7, 4.5))
    vms = [n for _, n in HOSTS]
    for prefix, style, where in (("", "-", "in memory"), ("Crossing/", "--", "with crossings")):
        for variant in VARIANTS:
            if prefix and variant == "objects":
                continue  # the objects make no crossing
            ys = [per_value(bench, prefix, host, variant) for host, _ in HOSTS]
            if any(y is None for y in ys):
                continue
            ax.plot(vms, [y * 1e9 for y in ys], style, marker="o", color=COLOURS[variant],
                    label="%s, %s" % (variant, where))
    ax.set_xscale("log", base=2)
    ax.set_xticks(vms, [str(n) for n in vms])
    ax.set_xlabel("VMs on the host (full scrape)")
    ax.set_ylabel("ns per value")
    ax.set_ylim(bottom=0)
    ax.grid(True, alpha=0.3)
    ax.legend(fontsize=8, ncol=2)
    fig.tight_layout()
    fig.savefig(os.path.join(out, "time-per-value.svg"), metadata={"Date": None})


SWEEP_HOSTS = ["Small", "Scale1024"]


def sweep(bench, host):
    """The full scrape of `host` at each set cost of one crossing: (set cost, measured cost,
    library / floor, naive / library, library / floor by the model at the measured cost)."""
    lib0, floor0 = per_value(bench, "", host, "library"), per_value(bench, "", host, "floor")
    points = []
    for name, b in bench.items():
        m = re.match(r"^Crossing([0-9.]+)us/%s/FullScrape/library$" % host, name)
        if not m or "x_floor" not in b:
            continue
        measured = b.get("crossing_us", float(m.group(1)))
        spent = b["crossings_per_value"] * measured * 1e-6
        model = (lib0 + spent) / (floor0 + spent) if lib0 is not None and floor0 is not None else float("nan")
        points.append((float(m.group(1)), measured, b["x_floor"], b["x_naive"], model))
    return sorted(points)


def crossing_cost_figure(bench, out):
    fig, ax = plt.subplots(figsize=(7, 4.5))
    for host, marker in zip(SWEEP_HOSTS, ("s", "o")):
        points = sweep(bench, host)
        if not points:
            continue
        costs = [p[1] for p in points]
        ax.plot(costs, [p[2] for p in points], marker, linestyle="-", color=COLOURS["floor"],
                label="library / floor, %s" % host)
        ax.plot(costs, [p[4] for p in points], marker, linestyle=":", color=COLOURS["floor"], fillstyle="none",
                label="library / floor by the model, %s" % host)
        ax.plot(costs, [p[3] for p in points], marker, linestyle="-", color=COLOURS["naive"],
                label="naive / library, %s" % host)
    ax.axhline(1, color="black", linewidth=0.8)
    ax.set_xscale("log", base=2)
    ax.set_xlabel("measured cost of one kernel crossing (us), full scrape")
    ax.set_ylabel("ratio of times per call")
    ax.set_ylim(bottom=0)
    ax.grid(True, alpha=0.3)
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(os.path.join(out, "crossing-cost.svg"), metadata={"Date": None})


def tables(bench):
    print("| VMs | values | crossings | library per call | library per value | floor per value | naive per value "
          "| objects per value | library / floor | naive / library |")
    print("|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|")
    for prefix, where in (("", "no"), ("Crossing/", "pread")):
        for host, n in HOSTS:
            lib = scrape(bench, prefix, host, "library")
            if lib is None or per_value(bench, prefix, host, "library") is None:
                continue
            per = {v: "%.0f ns" % (per_value(bench, prefix, host, v) * 1e9) for v in VARIANTS}
            call = per_value(bench, prefix, host, "library") * lib["values"]
            call_text = "%.2f ms" % (call * 1e3) if call >= 1e-3 else "%.0f us" % (call * 1e6)
            print("| %d | %d | %s | %s | %s | %s | %s | %s | %.2f | %.2f |" % (
                n, lib["values"], where, call_text, per["library"], per["floor"], per["naive"], per["objects"],
                lib.get("x_floor", 0), lib.get("x_naive", 0)))
    print()
    print("| host | cost of one crossing (set / measured) | library / floor | model | library / model | naive / library |")
    print("|---|---:|---:|---:|---:|---:|")
    for host in SWEEP_HOSTS:
        for cost, measured, x_floor, x_naive, model in sweep(bench, host):
            print("| %s | %g / %.2f us | %.3f | %.3f | %.3f | %.2f |" % (host, cost, measured, x_floor, model,
                                                                    x_floor / model, x_naive))
    print()
    print("| scenario | allocs per value | reads per path | crossings per value (library / floor / naive) |")
    print("|---|---:|---:|---|")
    for name, b in bench.items():
        if not name.endswith("/library") or "paths" not in b:
            continue
        scenario = name[: -len("/library")]
        crossing = "-"
        if "crossings_per_value" in b:
            f, nv = bench.get(scenario + "/floor"), bench.get(scenario + "/naive")
            crossing = "%.2f / %.2f / %.2f" % (b["crossings_per_value"], f["crossings_per_value"] if f else 0,
                                               nv["crossings_per_value"] if nv else 0)
        print("| %s | %.2f | %.2f | %s |" % (scenario, b["allocs_per_value"], b["reads_per_path"], crossing))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    context, bench = load(sys.argv[1])
    os.makedirs(sys.argv[2], exist_ok=True)
    plt.rcParams["svg.hashsalt"] = "tarnstats"
    time_per_value_figure(bench, sys.argv[2])
    crossing_cost_figure(bench, sys.argv[2])
    print("run: %s, %s" % (context.get("date", "?"), context.get("host_name", "?")))
    tables(bench)


if __name__ == "__main__":
    main()
