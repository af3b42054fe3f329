#!/bin/sh
# The test command: installs what a fresh Debian 12 machine lacks, then configures, builds and runs
# every test in the given configurations (default: default, asan, m32 and tsan), makes the Debian
# packages of the default and m32 builds and installs, checks and removes them (step "package",
# scripts/package.sh), then replays the fuzzer's seed corpus and fuzzes for 60 s (step "fuzz") and
# checks the library's coverage (step "coverage"). Steps can be named on the command line:
# scripts/test.sh asan fuzz.
set -eu
cd "$(dirname "$0")/.."

packages="cmake g++ g++-multilib python3 libgtest-dev googletest libbenchmark-dev libcli11-dev nlohmann-json3-dev pkgconf libboost1.74-dev zlib1g-dev libdeflate-dev libyaml-cpp-dev libssl-dev libcrypt-dev openssl prometheus gcovr lcov clang libclang-rt-14-dev binutils qemu-user libncurses-dev tmux groff-base python3-prometheus-client"
# The ABI check, the packages and their checks (dpkg-shlibdeps, lintian, systemd-analyze, man,
# bash completion, the service's user).
packages="$packages abigail-tools dpkg-dev file lintian systemd man-db bash-completion adduser"
# The 32-bit build takes the exporter's libraries from Debian's i386 packages (yaml-cpp's
# development package is for one architecture at a time: its headers serve with the i386 runtime).
packages="$packages libboost1.74-dev:i386 libssl-dev:i386 libcrypt-dev:i386 zlib1g-dev:i386 libdeflate-dev:i386 libbrotli-dev:i386 libyaml-cpp0.7:i386 libncurses-dev:i386"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "adding the i386 architecture"
    $SUDO dpkg --add-architecture i386
fi
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "installing:$missing"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi

steps="${*:-default asan m32 package tsan fuzz coverage}"
for step in $steps; do
    case "$step" in
        fuzz)
            echo "=== fuzz"
            ./fuzz/run.sh "${TARNSTATS_FUZZ_SECONDS:-60}"
            ;;
        package)
            echo "=== package"
            ./scripts/package.sh
            ;;
        coverage)
            echo "=== coverage"
            ./scripts/coverage.sh
            ;;
        *)
            echo "=== workflow $step"
            cmake --workflow --preset "$step"
            ;;
    esac
done
