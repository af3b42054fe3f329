#!/usr/bin/env python3
"""Checks the sysinfo definitions and generates the schema tables' C++ header and source.

Usage: gen_schema.py DEFINITIONS [--header FILE --source FILE]

Without outputs it only checks. Every broken rule is reported as
"FILE:LINE: error: MESSAGE" followed by the row, and the exit status is 1. Outputs are written
only when all rules hold.
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean when run from the build
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake"))

from generated_file import write_if_changed  # noqa: E402
from schemagen import emit, model, rules  # noqa: E402

MAX_REPORTED = 50


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("definitions")
    parser.add_argument("--header", help="generated header to write")
    parser.add_argument("--source", help="generated C++ source to write")
    parser.add_argument("--header-include", default="tarnstats/SysinfoSchemaTables.h",
                        help="include path of the header as the source names it")
    args = parser.parse_args(argv)
    if bool(args.header) != bool(args.source):
        parser.error("--header and --source go together")

    with open(args.definitions, encoding="utf-8") as f:
        text = f.read()
    try:
        schema = model.parse(text, args.definitions)
        errors = rules.check(schema)
    except model.SchemaError as e:
        errors = [e]
    if errors:
        for e in errors[:MAX_REPORTED]:
            print(e, file=sys.stderr)
        if len(errors) > MAX_REPORTED:
            print("... and %d more" % (len(errors) - MAX_REPORTED), file=sys.stderr)
        print("%s: %d error(s); no tables generated" % (args.definitions, len(errors)),
              file=sys.stderr)
        return 1
    if args.header:
        name = os.path.basename(args.definitions)
        write_if_changed(args.header, emit.header(schema, name), "ascii")
        write_if_changed(args.source, emit.source(schema, name, args.header_include), "ascii")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
