#!/usr/bin/env python3
"""The dynamic symbols of a shared library (nm -D --defined-only -C) against a list kept in the repo.

Usage: check_symbols.py --nm NM --library LIB --list exported.txt [--tolerate known-leaks.txt]

Every listed name must be exported and nothing else, except names the toolchain adds to an
instrumented build and weak names (nm types W, V) matching a pattern of the tolerate file, which
are known leaks and printed as a warning. Exit status 1 on any difference.
"""
import argparse
import re
import subprocess
import sys

# Added by the toolchain, not by the library's code.
TOOLCHAIN = re.compile(r"^(__odr_asan[._]|__asan_|__ubsan_|__tsan_|__sanitizer_|__lsan_|__gcov_|"
                       r"__llvm_|___asan|_init$|_fini$|_edata$|_end$|__bss_start$)")
SYMBOL = re.compile(r"^[0-9a-fA-F]+ ([A-Za-z]) (.+)$")


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if line.strip() and not line.startswith("#")]


def exported_names(nm, library):
    out = subprocess.run([nm, "-D", "--defined-only", "-C", library], check=True, capture_output=True,
                         text=True).stdout
    names = {}
    for line in out.splitlines():
        m = SYMBOL.match(line)
        if m and not TOOLCHAIN.match(m.group(2)):
            names.setdefault(m.group(2), set()).add(m.group(1))
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--list", required=True)
    parser.add_argument("--tolerate")
    args = parser.parse_args()

    names = exported_names(args.nm, args.library)
    expected = set(read_lines(args.list))
    patterns = [re.compile(p) for p in read_lines(args.tolerate)] if args.tolerate else []

    missing = sorted(expected - names.keys())
    extra = sorted(names.keys() - expected)
    tolerated = [n for n in extra if names[n] <= {"W", "V"} and any(p.search(n) for p in patterns)]
    unexpected = [n for n in extra if n not in tolerated]

    if tolerated:
        print(f"warning: {len(tolerated)} exported names are known leaks (see the tolerate file):")
        for n in tolerated:
            print("  " + n)
    for label, items in (("missing from the exports", missing), ("exported but not on the list", unexpected)):
        if items:
            print(f"{len(items)} {label}:")
            for n in items:
                print("  " + n)
    if missing or unexpected:
        return 1
    print(f"{len(expected)} exported names match the list")
    return 0


if __name__ == "__main__":
    sys.exit(main())
