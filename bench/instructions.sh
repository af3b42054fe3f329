#!/bin/sh
# Instructions per call of chosen benchmarks, counted by callgrind: unlike times on a shared
# machine, these counts repeat exactly from run to run, so they show what a change to the code
# gains. Each benchmark runs a fixed number of iterations; only the timed calls are counted.
#
# Usage: bench/instructions.sh BENCH_BINARY [ITERATIONS] [BENCHMARK...]
#   BENCHMARK is a benchmark name without its iteration suffix, e.g. Scale1024/FullScrape/library;
#   the default list is every variant of the small, 64-VM and 1024-VM full scrapes.
# Prints a Markdown table: benchmark, values per call, instructions per call and per value.
set -eu
bin=$1
iterations=${2:-4}
[ $# -ge 2 ] && shift 2 || shift $#
if [ $# -eq 0 ]; then
  set --
  for s in Small/FullScrape Scale64/FullScrape Scale1024/FullScrape; do
    for v in floor naive objects library; do set -- "$@" "$s/$v"; done
  done
fi
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "| benchmark | values | instructions per call | instructions per value |"
echo "|---|---:|---:|---:|"
for name in "$@"; do
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
    --toggle-collect='Bench::(anonymous namespace)::TimedCall*' \
    "$bin" --benchmark_filter="^$name/iterations:$iterations\$" --bench_iterations="$iterations" \
    --benchmark_out="$work/run.json" --benchmark_out_format=json >/dev/null 2>"$work/err"
  python3 - "$work/err" "$work/run.json" "$name" "$iterations" <<'PY'
import json, re, sys
err, run, name, iterations = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
collected = int(re.search(r"Collected : (\d+)", open(err).read()).group(1))
bench = [b for b in json.load(open(run))["benchmarks"] if b["name"].startswith(name + "/")]
if not bench or "values" not in bench[0]:
    print("| %s | - | - | - |" % name)
else:
    values = bench[0]["values"]
    per_call = collected / iterations
    print("| %s | %d | %d | %d |" % (name, values, per_call, per_call / values))
PY
done
