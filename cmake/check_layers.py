#!/usr/bin/env python3
"""Refuses an include that points back up the layers: the library includes only the public headers,
the platform and its own folders below or beside it (logging, catalogue, id mapper, retrieval, the
stats facade on top); each folder above the library only what the README's dependency sentence
names. The level kinds (levels/) lie below both the simulator and the client layer and see only
the public headers.

Usage: check_layers.py SOURCE_DIR. Prints one line per offending include and exits 1."""
import pathlib
import re
import sys

PLATFORM = ("Plinth/", "TarnCtl/", "Keel/")
PUBLIC = ("tarnstats/",)
TWIN = ("sim/src/Tree", "sim/src/Messages", "sim/src/PathMap", "sim/include/sim/Tree")

# The library's folders, lowest first: each sees the ones before it and itself.
LIBRARY = ("logging/", "catalogue/", "idmap/", "retrieval/", "stats/")

# folder (or file prefix) -> include prefixes it may use; a name without '/' is a file beside it.
RULES = [
    (("include/",), PLATFORM + PUBLIC),
    (("schema/",), PLATFORM + PUBLIC),
] + [((folder,), PLATFORM + PUBLIC + LIBRARY[:level + 1]) for level, folder in enumerate(LIBRARY)] + [
    (TWIN, PLATFORM + ("sim/Tree",)),
    (("levels/",), PLATFORM + PUBLIC + ("levels/",)),
    # The simulated host source: a host source of the client layer over the simulator.
    (("sim/source/",), PLATFORM + PUBLIC + ("levels/", "client/", "sim/")),
    (("sim/",), PLATFORM + PUBLIC + ("levels/", "sim/", "tarnstats-sim/")),
    (("client/",), PLATFORM + PUBLIC + ("levels/", "client/")),
    (("app/SimulatedChoice",), PLATFORM + PUBLIC + ("client/", "tools/", "app/", "sim/")),
    (("app/",), PLATFORM + PUBLIC + ("client/", "tools/", "app/", "exporter/Server.h", "exporter/Registry.h", "exporter/BuildInfo.h")),
    (("tools/",), PLATFORM + PUBLIC + ("client/", "tools/")),
    (("exporter/",), PLATFORM + PUBLIC + ("client/", "exporter/")),
    (("bench/ExporterBench",), PLATFORM + PUBLIC + ("client/", "exporter/", "sim/", "bench/")),
    (("bench/",), PLATFORM + PUBLIC + ("sim/", "bench/")),
    # The fuzzer calls the library's exported single steps, declared in its own headers.
    (("fuzz/",), PLATFORM + PUBLIC + ("sim/",) + LIBRARY),
]


def main():
    root = pathlib.Path(sys.argv[1])
    bad = []
    for path in sorted(root.glob("*/**/*")):
        rel = path.relative_to(root).as_posix()
        if path.suffix not in (".h", ".cpp") or rel.startswith("build/"):
            continue
        allowed = next((a for prefixes, a in RULES if rel.startswith(prefixes)), None)
        if allowed is None:
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
            if m and "/" in m.group(1) and not m.group(1).startswith(allowed):
                bad.append(f"{rel}:{number}: includes \"{m.group(1)}\", which its layer may not see")
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
