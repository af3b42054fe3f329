#!/bin/sh
# The library's ABI against the baseline checked in for the build's architecture
# (abi/libtarnstats.x86_64.abi from the default preset, abi/libtarnstats.i386.abi from m32).
#
#   scripts/abi.sh check BUILD_DIR    abidiff: fails (status 1) on a change that breaks programs
#                                     linked against libtarnstats.so.1 (a record's size or layout, a
#                                     virtual method's place, a function or variable gone); accepts
#                                     added functions and variables
#   scripts/abi.sh update BUILD_DIR   writes the baseline anew from BUILD_DIR's library: on purpose
#                                     only, for an addition, or with a new SONAME (docs/deploy.md)
#
# Only the types of the public headers count (abi/public-types.suppr); locations are kept relative
# to the tree, so that the baseline does not depend on where the tree lies.
set -eu
cd "$(dirname "$0")/.."
mode=$1
build=$2
library=$(readlink -f "$build/libtarnstats.so")
case $(readelf -h "$library" | sed -n 's/^ *Class: *//p') in
    ELF32) arch=i386 ;;
    *) arch=x86_64 ;;
esac
baseline=abi/libtarnstats.$arch.abi
headers="--headers-dir include/tarnstats --headers-dir $build/generated/include/tarnstats"

dump() {  # dump OUT: the library's ABI, its locations relative to the tree
    # shellcheck disable=SC2086
    abidw $headers --drop-private-types --no-corpus-path --out-file "$1.raw" "$library"
    sed "s|$(pwd)/||g" "$1.raw" > "$1"
    rm -f "$1.raw"
}

case $mode in
    update)
        dump "$baseline"
        echo "wrote $baseline from $library"
        ;;
    check)
        current=$(mktemp)
        trap 'rm -f "$current"' EXIT
        dump "$current"
        status=0
        # Added functions and variables keep old programs working: not reported, not failed on.
        abidiff --no-added-syms --suppressions abi/public-types.suppr "$baseline" "$current" || status=$?
        # abidiff's status is a bit set: 1 error, 2 usage, 4 a change (a type's size or layout),
        # 8 an incompatible change (a symbol gone). Any of them fails.
        if [ "$status" -ne 0 ]; then
            echo "abi: libtarnstats.so.1 no longer matches $baseline (abidiff status $status)." >&2
            echo "abi: an incompatible change needs a new SONAME; scripts/abi.sh update $build refreshes the baseline" >&2
            exit 1
        fi
        echo "abi: libtarnstats.so.1 ($arch) matches $baseline"
        ;;
    *)
        echo "usage: scripts/abi.sh check|update BUILD_DIR" >&2
        exit 2
        ;;
esac
