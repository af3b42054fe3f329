#!/bin/sh
# The "package" step of the test command: the Debian packages and tarballs of the default
# (amd64) and m32 (i386) builds, made by cpack from those build trees (only the packaged targets
# are built here, and only when a step before has not built them), lintian on every package
# (an error or a warning fails; the packages' overrides say why each override holds), then
# tests/package/check_install.sh installs them on this machine, checks them as a user would,
# removes them and leaves the machine as it was. Needs root for the last part.
set -eu
cd "$(dirname "$0")/.."
debs=""
for preset in default m32; do
    echo "--- packages of the $preset build"
    [ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --target tarnstats_tool tarnstats_simdriver tarnstats_man >/dev/null
    rm -rf "build/$preset/packages"
    cpack --config "build/$preset/CPackConfig.cmake" >/dev/null
    ls -l "build/$preset/packages/"*.deb "build/$preset/packages/"*.tar.gz
    debs="$debs $(echo "build/$preset/packages/"*.deb)"
done
echo "--- lintian"
# shellcheck disable=SC2086
lintian --fail-on error,warning --display-info $debs
echo "lintian: no error, no warning"
# shellcheck disable=SC2086
sh tests/package/check_install.sh $debs
