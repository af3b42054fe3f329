#!/usr/bin/env python3
"""The schema generator on the committed definitions and on broken copies of them.

Usage: test_gen_schema.py GENERATOR DEFINITIONS [unittest options]
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

GENERATOR = DEFINITIONS = None

NAME, PARENT, SIBLING, CHILD, FLAGS, OUT, OUTSIZE, STATLINK, HASH = 2, 3, 4, 5, 6, 7, 8, 13, 14  # node row columns

# Each broken copy changes columns of one row ("node N" or a regular expression; `below` moves to a
# line after it; a (row, column) value copies another row's column); the generator must fail
# naming the reported row (the changed one when None) as FILE:LINE with the message, print that
# row and write nothing.
# (row, below, {column: value}, reported row, message)
BROKEN = [
    ("node 1315", 0, {PARENT: 1316}, None, "parent 1316 is a leaf"),
    ("node 1562", 0, {PARENT: 1560}, "node 1561", "child is 1562, expected -1"),
    ("node 412", 0, {SIBLING: 1}, None, "sibling is 1, expected 2"),
    ("node 0", 0, {CHILD: 1558}, None, "child is 1558, expected 1706"),
    ("node 1560", 0, {PARENT: 1561}, None, "does not reach the root"),
    ("node 1317", 0, {NAME: "stats"}, None, "name stats repeated among the children of 1314"),
    ("node 1316", 0, {HASH: ("node 1315", HASH)}, None, "already used by node 1315"),
    ("node 1315", 0, {OUTSIZE: 17}, None, "output size 17 differs from 16"),
    ("node 1315", 0, {OUT: "VSCSIKel_NoSuchType"}, None, "unknown output type VSCSIKel_NoSuchType"),
    ("node 1314", 0, {OUT: "KEL_DEC_U32", OUTSIZE: 4}, None, "a branch declares no record types"),
    (r"type 991 StatsRegistry_Stat ", 2, {3: 12}, None, "ends past the end of StatsRegistry_Stat (16 bytes)"),
    (r"type 1045 StatsRegistry_Attribute ", 3, {3: 4}, None, "does not follow member type"),
    (r"type 22 KELCompatData ", 2, {3: 16386}, None, "is not aligned to 4"),
    (r"type 994 StatsRegistry_GetArray2 ", 0, {4: 40}, None,
     "array size 40 is not a multiple of the size 16"),
    (r"type 22 KELCompatData ", 0, {5: 3}, None, "declares 3 members but has 2 field rows"),
    (r"type 984 SRStatObjectType ", 0, {5: 12}, None, "declares 12 elements but has 13 elem rows"),
    (r"expect leaves ", 0, {2: 1346}, None, "leaves is 1345, expected 1346"),
    ("node 1315", 0, {FLAGS: "L------7"}, r"expect flag7 ", "flag7 is 171, expected 170"),
    ("node 1590", 0, {STATLINK: 1594}, None, "statLink is 1594, expected 1595"),
    ("node 1562", 0, {OUT: "StatsRegistry_GetStruct3", OUTSIZE: 52}, None, "statLink is 1564, expected 1565"),
    ("node 1561", 0, {FLAGS: "--------"}, None, "instance level has isInstance"),
    ("node 1315", 0, {FLAGS: "L--Q----"}, None, "node flag character 'Q'"),
    ("node 1315", 0, {PARENT: "x12"}, None, "parent is not a number"),
    ("node 1315", 0, {OUTSIZE: '"16"'}, None, "must be a number"),
]


def run(definitions, outdir):
    cmd = [sys.executable, GENERATOR, definitions,
           "--header", os.path.join(outdir, "t.h"), "--source", os.path.join(outdir, "t.cpp")]
    return subprocess.run(cmd, capture_output=True, text=True, timeout=120)


class GeneratorTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        with open(DEFINITIONS, encoding="utf-8") as f:
            self.lines = f.read().split("\n")

    def find(self, row):
        regex = re.compile("%s " % row if row.startswith("node ") else row)
        hits = [i for i, line in enumerate(self.lines) if regex.match(line)]
        self.assertEqual(len(hits), 1, row)
        return hits[0]

    def test_committed_definitions_generate_the_same_output_twice(self):
        outputs = []
        for outdir in ("a", "b"):
            result = run(DEFINITIONS, os.path.join(self.tmp.name, outdir))
            self.assertEqual((result.returncode, result.stderr), (0, ""))
            with open(os.path.join(self.tmp.name, outdir, "t.h")) as h, \
                    open(os.path.join(self.tmp.name, outdir, "t.cpp")) as s:
                outputs.append(h.read() + s.read())
        self.assertEqual(outputs[0], outputs[1])
        self.assertNotIn("reinterpret_cast", outputs[0])

    def test_broken_rows_are_refused_naming_the_row(self):
        for row, below, changes, reported, message in BROKEN:
            with self.subTest(message):
                lines = list(self.lines)
                index = self.find(row) + below
                indent = re.match(r"\s*", lines[index]).group(0)
                words = lines[index].split()
                for column, value in changes.items():
                    if isinstance(value, tuple):
                        value = self.lines[self.find(value[0])].split()[value[1]]
                    words[column] = str(value)
                lines[index] = indent + " ".join(words)
                where = self.find(reported) if reported else index
                path = os.path.join(self.tmp.name, "broken.schema")
                with open(path, "w", encoding="utf-8") as f:
                    f.write("\n".join(lines))
                out = os.path.join(self.tmp.name, "out")
                result = run(path, out)
                self.assertEqual(result.returncode, 1, result.stderr)
                reports = result.stderr.split("\n")
                prefix = "%s:%d: error: " % (path, where + 1)
                hits = [k for k, line in enumerate(reports) if line.startswith(prefix) and message in line]
                self.assertTrue(hits, "no report of %r at %s in:\n%s" % (message, prefix, result.stderr))
                self.assertEqual(reports[hits[0] + 1].strip(), lines[where].strip())
                self.assertFalse(os.path.exists(out), "outputs written for broken definitions")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    GENERATOR, DEFINITIONS = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
