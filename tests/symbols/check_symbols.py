#!/usr/bin/env python3
"""Checks the dynamic symbols that a shared library exports against a list kept in the repo.

Usage: check_symbols.py --nm NM --library LIB --list exported.txt [--tolerate known-leaks.txt]
                        [--write FILE]

The exported names are read with `nm -D --defined-only -C` (demangled, one name per symbol; the
several object code copies of one constructor or destructor give one name). Every name on the
list must be exported, and nothing else may be, except:
- names the toolchain itself adds to an instrumented build (sanitizer and coverage runtimes,
  linker-defined section bounds), which are not the library's code;
- weak names (nm types W and V) matching a pattern of the tolerate file: known leaks, printed as
  a warning on every run until the library stops exporting them.
Lines of both files that are empty or start with '#' are ignored. --write stores the library's
current names (toolchain names aside) in FILE, to start a new list from.
Exit status: 0 when the exports match, 1 otherwise (with what is missing or unexpected).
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
    parser.add_argument("--write")
    args = parser.parse_args()

    names = exported_names(args.nm, args.library)
    if args.write:
        with open(args.write, "w", encoding="utf-8") as f:
            f.writelines(n + "\n" for n in sorted(names))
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
