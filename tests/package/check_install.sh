#!/bin/sh
# check_install.sh DEB...: installs the packages on this machine as a user would (apt-get install
# ./x.deb, the amd64 set, then the i386 library beside it), checks what a user and an operator
# meet, purges them and checks that nothing they installed is left and that the machine's package
# set is what it was. Run as root (the test command runs as root); the packages must not be
# installed already (a leftover of a broken run is purged first). README's library example is
# built against the installed development packages both ways and run on the simulator driver.
# On the machine itself rather than in a throwaway root: a minimal Debian (debootstrap) with the
# compiler, CMake, systemd and the i386 libraries these checks need takes over four minutes to make,
# the whole step here under two.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
names="libtarnstats1 libtarnstats-dev tarnstats tarnstats-sim tarnstats-host-platform"
export DEBIAN_FRONTEND=noninteractive
fail() { echo "check_install: $*" >&2; exit 1; }

installed() {  # our packages that dpkg knows, any architecture
    dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' 2>/dev/null |
        awk '$1 != "un" { print $2 }' | while read -r p; do
            case ${p%%:*} in libtarnstats1 | libtarnstats-dev | tarnstats | tarnstats-sim | tarnstats-host-platform) echo "$p" ;; esac
        done
}
purge() {
    left=$(installed)
    [ -z "$left" ] || apt-get purge -y -qq $left >/dev/null
}
package_set() { dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package} ${Version}\n' | awk '$1 != "un"' | sort; }
cleanup() { purge || true; rm -rf "$work"; }
trap cleanup EXIT

purge
package_set > "$work/before"
getent passwd tarnstats >/dev/null && fail "a user tarnstats exists before the install"

amd64=""; i386=""
for f in "$@"; do
    case $f in *_amd64.deb) amd64="$amd64 $(readlink -f "$f")" ;; *_i386.deb) i386="$i386 $(readlink -f "$f")" ;; esac
done
[ -n "$amd64" ] && [ -n "$i386" ] || fail "needs the amd64 and the i386 packages"
echo "--- apt-get install the amd64 packages"
# shellcheck disable=SC2086
apt-get install -y -qq $amd64 >/dev/null
. "$here/user_checks.sh"
user_checks
example_checks
service_checks

echo "--- the i386 library beside the amd64 one, the i386 tool in place of the amd64 one"
lib32=$(ls $i386 | grep -E '/(libtarnstats1|tarnstats-host-platform)_')
# shellcheck disable=SC2086
apt-get install -y -qq $lib32 >/dev/null
for arch in x86_64 i386; do
    [ -f /usr/lib/$arch-linux-gnu/libtarnstats.so.1 ] || fail "no $arch libtarnstats.so.1 under /usr/lib/$arch-linux-gnu"
done
apt-get install -y -qq "$(ls $i386 | grep /tarnstats_)" >/dev/null
readelf -h /usr/bin/tarnstats | grep -q 'Class: *ELF32' || fail "/usr/bin/tarnstats is not the i386 tool"
version32=$( (tarnstats --version 2>/dev/null || qemu-i386 /usr/bin/tarnstats --version) | head -n 1)
echo "i386: $version32"
[ "$version32" = "$(cat "$work/version")" ] || fail "the i386 tool says \"$version32\""

removal_checks
