#!/usr/bin/env python3
"""Runs the benchmark suite with each scenario in a process of its own and writes one JSON file.

Usage: bench/run.py BENCH_BINARY OUT.json [FILTER]
Each scenario (a benchmark name without its variant: Scale1024/FullScrape, Crossing2us/Small/FullScrape,
...) whose name matches the regular expression FILTER (default: all) runs in a fresh process, so
that no scenario runs on the heap and caches that the ones before it left: in one process the
times of a scenario depend on what ran before it (the result objects of the sample host's full
scrape took 126 ns per value in a fresh process and 234 to 335 ns after the 1024-VM scrapes).
OUT.json has Google Benchmark's JSON form (the first process's context, every benchmark), for
bench/plot.py.
"""
import json
import os
import re
import subprocess
import sys
import tempfile


def scenarios(binary):
    listed = subprocess.run([binary, "--benchmark_list_tests=true"], check=True, capture_output=True, text=True)
    names = []
    for line in listed.stdout.splitlines():
        if not re.fullmatch(r"[\w./]+", line):
            continue  # the summary the binary prints after the list
        scenario = line.rsplit("/", 1)[0] if "/" in line else line
        if scenario not in names:
            names.append(scenario)
    return names


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    binary, out = sys.argv[1], sys.argv[2]
    wanted = re.compile(sys.argv[3] if len(sys.argv) == 4 else "")
    merged = None
    with tempfile.TemporaryDirectory() as folder:
        part = os.path.join(folder, "part.json")
        for scenario in scenarios(binary):
            if not wanted.search(scenario):
                continue
            print(scenario, flush=True)
            subprocess.run([binary, "--benchmark_filter=^%s(/|$)" % re.escape(scenario), "--benchmark_out=" + part,
                            "--benchmark_out_format=json"], check=True, stdout=subprocess.DEVNULL)
            run = json.load(open(part))
            if merged is None:
                merged = run
            else:
                merged["benchmarks"] += run["benchmarks"]
    if merged is None:
        sys.exit("no scenario matches")
    json.dump(merged, open(out, "w"), indent=1)


if __name__ == "__main__":
    main()
