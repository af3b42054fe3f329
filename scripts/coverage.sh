#!/bin/sh
# Line and function coverage of the library's own code (logging/, catalogue/, idmap/, retrieval/, stats/;
# the generated schema tables and the platform stand-ins aside) by the tests
# that exercise it, which CTest labels "library": builds the project with gcov instrumentation,
# runs those tests, reports with gcovr.
#
# Usage: scripts/coverage.sh
# Environment: TARNSTATS_COVERAGE_BUILD  build folder (default build/coverage)
#              TARNSTATS_COVERAGE_LINES  least line coverage in percent (default 95)
# Prints the figures per file and in total; fails (status 1) when a test fails, the line coverage
# is below the least or any function of that code was never called. Reports: <build>/coverage.txt
# and <build>/coverage.json.
set -eu
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${TARNSTATS_COVERAGE_BUILD:-build/coverage}"
least="${TARNSTATS_COVERAGE_LINES:-95}"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTARNSTATS_BUILD_TOOLS=OFF -DTARNSTATS_BUILD_BENCH=OFF \
    "-DCMAKE_C_FLAGS=--coverage -fprofile-update=atomic" "-DCMAKE_CXX_FLAGS=--coverage -fprofile-update=atomic" \
    -DCMAKE_EXE_LINKER_FLAGS=--coverage -DCMAKE_SHARED_LINKER_FLAGS=--coverage >/dev/null
cmake --build "$build" -j2

# Counters of an earlier run would add up with this one. (They are updated atomically: the stress
# test's threads run the same code at once.)
find "$build" -name '*.gcda' -delete
echo "=== coverage: the tests labelled library"
TARNSTATS_STRESS_MS=300 ctest --test-dir "$build" -L '^library$' -j2 --output-on-failure >"$build/coverage-tests.log" 2>&1 || {
    tail -n 40 "$build/coverage-tests.log"
    exit 1
}
grep -E "tests passed" "$build/coverage-tests.log"

gcovr --root "$root" "$build" -j 2 \
    --filter "$root/(logging|stats|catalogue|retrieval|idmap)/" \
    --txt "$build/coverage.txt" --json "$build/coverage.json" --json-pretty
cat "$build/coverage.txt"

python3 - "$build/coverage.json" "$least" <<'EOF'
import json
import sys

report = json.load(open(sys.argv[1]))
least = float(sys.argv[2])
lines = covered = 0
functions = []
for f in report["files"]:
    for line in f["lines"]:
        if line.get("gcovr/noncode"):
            continue
        lines += 1
        covered += line["count"] > 0
    # An inline function has one copy per object file, and gcov may credit a copy other than the
    # one the linker kept: such a function counts as called when a line of its body ran.
    starts = sorted(fn["lineno"] for fn in f.get("functions", []))
    ran = {line["line_number"] for line in f["lines"] if line["count"] > 0}
    for fn in f.get("functions", []):
        end = min([s for s in starts if s > fn["lineno"]] + [10**9])
        body_ran = any(fn["lineno"] < n < end for n in ran)
        count = fn["execution_count"] or (1 if body_ran else 0)
        functions.append((f["file"], fn["lineno"], fn["name"], count))
uncalled = [fn for fn in functions if fn[3] == 0]
line_pct = 100.0 * covered / lines if lines else 0.0
fn_pct = 100.0 * (len(functions) - len(uncalled)) / len(functions) if functions else 0.0
print(f"library code: lines {covered}/{lines} = {line_pct:.1f}%, "
      f"functions {len(functions) - len(uncalled)}/{len(functions)} = {fn_pct:.1f}%")
for file, lineno, name, _ in uncalled:
    print(f"  never called: {file}:{lineno} {name}")
failed = False
if line_pct < least:
    print(f"line coverage {line_pct:.1f}% is below {least}%")
    failed = True
if uncalled:
    print(f"{len(uncalled)} functions never called")
    failed = True
sys.exit(1 if failed else 0)
EOF
