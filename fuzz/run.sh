#!/bin/sh
# Builds the fuzzer, replays the seed corpus (every file once), then fuzzes for a while.
#
# Usage: fuzz/run.sh [SECONDS]       (default 60; 0 replays the corpus only)
# Environment: TARNSTATS_FUZZ_BUILD  build folder (default build/fuzz)
#              TARNSTATS_FUZZ_ARGS   more libFuzzer options for the fuzzing run
# New inputs go to <build>/corpus, never into fuzz/corpus; a crash, leak or broken invariant
# stops the run with a non-zero status and leaves the input as <build>/crash-* (or leak-*,
# timeout-*), to be replayed with: <build>/stats_fuzzer <file>.
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build="${TARNSTATS_FUZZ_BUILD:-build/fuzz}"

cxx="$(command -v clang++-14 || command -v clang++)"
cc="$(command -v clang-14 || command -v clang)"
cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$build" -j2 --target stats_fuzzer
fuzzer="$build/stats_fuzzer"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

echo "=== fuzz: replaying the seed corpus"
"$fuzzer" -timeout=10 fuzz/corpus/* >"$build/replay.log" 2>&1 || {
    tail -n 60 "$build/replay.log"
    exit 1
}
echo "$(grep -c '^Executed' "$build/replay.log") seed inputs ran cleanly"

if [ "$seconds" -gt 0 ]; then
    echo "=== fuzz: ${seconds} s"
    mkdir -p "$build/corpus"
    # shellcheck disable=SC2086
    "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
        -artifact_prefix="$build/" ${TARNSTATS_FUZZ_ARGS:-} "$build/corpus" fuzz/corpus 2>"$build/fuzz.log" || {
        tail -n 60 "$build/fuzz.log"
        exit 1
    }
    grep -E "^(#[0-9]+ +DONE|Done [0-9]+ runs|stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb)" \
        "$build/fuzz.log" || tail -n 5 "$build/fuzz.log"
fi
