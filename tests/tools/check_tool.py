#!/usr/bin/env python3
"""End-to-end checks of the tarnstats binary, run by CTest (check_top.py takes its helpers from here).

    check_tool.py --tool BINARY MODE [options] [-- TOOL ARGUMENTS...]

Modes:
  expect    one run: its exit status (--status); stdout the whole of a golden file (--golden;
            TARNSTATS_UPDATE_GOLDEN=1 rewrites it), holding lines (--stdout-line) or table rows
            compared by words (--stdout-row), or empty (--stdout-empty); stderr exactly these
            lines (--stderr-line), one line starting so (--stderr-prefix) or empty (--stderr-empty);
            --aligned: every table's values end under its header's "value", in terminal columns.
  get-json  `get --json ARGS` checked against the request, `list --json` and the table of ARGS.
  doc       each "$ tarnstats ..." line of a ```console block of a Markdown file (--doc), run in a
            directory holding its first ```json block (or --json-doc's) as host.json, prints the
            lines that follow; a last line "(exit status N)" gives the status (0 otherwise).
  formats   `get --format csv ARGS` and `watch --format json --count 2 ARGS` read back by the csv
            and json modules: the same values, VMs and levels, RFC 3339 times, header keys
            without blanks.
  motion    `watch` of a host in motion (--motion-args, e.g. "--motion 7", or the host file's own
            seed): rounds that differ, repeat for the seed and keep memory usage within capacity
            (--static-too: and a static host's rounds do not move).
Exit status 0 when every check passes; otherwise the failures are printed and the status is 1.
"""

import argparse
import csv
import difflib
import io
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile
import unicodedata
from datetime import datetime

FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
    return condition


def report():
    """The failures printed; the exit status: 1 when there are any, 0 otherwise."""
    for f in FAILURES:
        print("FAIL: " + f)
    return 1 if FAILURES else 0


def run(tool, args, host=None):
    command = [tool] + (["--host", host] if host else []) + list(args)
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)
    return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")


def run_ok(tool, args, host=None):
    status, out, err = run(tool, args, host)
    check(status == 0, "%s exited with %d: %s" % (" ".join(args), status, err.strip()))
    return out


def split_requests(args):
    """The requests of a get command line: the positional one and each -r group."""
    requests, current = [], []
    for word in args:
        if word in ("-r", "--request"):
            if current:
                requests.append(current)
            current = []
        elif not word.startswith("--"):
            current.append(word)
    if current:
        requests.append(current)
    return requests


# --- expect -------------------------------------------------------------------------------------

def mode_expect(opts, args):
    status, out, err = run(opts.tool, args)
    check(status == opts.status, "exit status %d, expected %d (stderr: %r)" % (status, opts.status, err))
    if opts.golden:
        if os.environ.get("TARNSTATS_UPDATE_GOLDEN") == "1":
            pathlib.Path(opts.golden).write_text(out, encoding="utf-8")
        else:
            expected = pathlib.Path(opts.golden).read_text(encoding="utf-8")
            check(out == expected, "stdout differs from %s:\n%s" % (opts.golden, "".join(
                difflib.unified_diff(expected.splitlines(True), out.splitlines(True), opts.golden, "stdout"))))
    out_lines = out.splitlines()
    for line in opts.stdout_line:
        check(line in out_lines, "stdout lacks the line %r:\n%s" % (line, out))
    rows = [line.split() for line in out_lines]
    for row in opts.stdout_row:
        check(row.split() in rows, "stdout lacks the row %r:\n%s" % (row, out))
    if opts.stdout_empty:
        check(out == "", "stdout should be empty, got %r" % out)
    err_lines = err.splitlines()
    if opts.stderr_empty:
        check(err == "", "stderr should be empty, got %r" % err)
    if opts.stderr_prefix:
        check(len(err_lines) == 1 and err_lines[0].startswith(opts.stderr_prefix),
              "stderr is %r, expected one line starting with %r" % (err_lines, opts.stderr_prefix))
    if opts.stderr_line:
        check(err_lines == opts.stderr_line, "stderr is %r, expected exactly %r" % (err_lines, opts.stderr_line))
    if opts.aligned:
        # Each table's values end in the column where the header's "value" ends, counted in
        # characters: what a terminal shows.
        for table in out.split("\n\n"):
            lines = table.splitlines()
            end = columns(lines[0][:lines[0].index("value") + len("value")]) if lines else 0
            check(len(lines) > 1 and end > 0, "no table with a value column: %r" % table)
            for line in lines[1:]:
                at = [i for i in range(len(line) + 1) if columns(line[:i]) == end]
                check(at and line[at[-1] - 1].isdigit() and line[at[-1]:at[-1] + 1] in ("", " "),
                      "row out of line with the header:\n%s" % table)


def columns(text):
    """Terminal columns of `text`: 2 for wide characters and emoji, 0 for combining marks."""
    return sum(0 if unicodedata.combining(c) else 2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


# --- get-json -----------------------------------------------------------------------------------

def mode_get_json(opts, args):
    stats = json.loads(run_ok(opts.tool, ["list", "--json"]))["stats"]
    requests = split_requests(args)
    out = run_ok(opts.tool, ["get", "--json"] + args, opts.host)
    answer = json.loads(out)["requests"]
    check(len(answer) == len(requests), "%d answers for %d requests" % (len(answer), len(requests)))
    table_rows = []
    named = any((v.get("vm") or {}).get("name") for a in answer for v in a["values"])  # a "vm name" column
    for words, a in zip(requests, answer):
        s = stats[a["stat"]]
        where = "request %s" % " ".join(words)
        check(a["name"] == s["name"] and a["objectType"] == s["objectType"] and a["unit"] == s["unit"],
              "%s: stat fields %r" % (where, {k: a[k] for k in ("name", "objectType", "unit")}))
        names = [x["name"] for x in s["attributes"]]
        check(a["attributes"] == names, "%s: attributes %r, expected %r" % (where, a["attributes"], names))
        asked = words[1:] or ["*"] * len(names)
        check(a["instances"] == asked, "%s: instances %r" % (where, a["instances"]))
        check(len(a["values"]) > 0, "%s: no value" % where)
        seen = set()
        for v in a["values"]:
            inst, levels = v["instances"], a["levels"]
            check(list(inst.keys()) == levels and len(levels) == len(names) and all(" " not in k for k in levels),
                  "%s: instance keys %r" % (where, list(inst.keys())))
            texts = [str(inst.get(n, "")) for n in levels]
            for n, attr in zip(levels, s["attributes"]):
                numbered = attr["dataType"] == "int" and attr["idMapType"] != "vDisk to vScsi handle"
                check(isinstance(inst.get(n), int) == numbered, "%s: %s is %r: a number on numbered levels only" % (where, n, inst.get(n)))
            for n, text, pattern in zip(levels, texts, asked):
                check(text != "*" and text != "", "%s: %s is %r in a result" % (where, n, text))
                check(pattern == "*" or pattern == text, "%s: %s is %r, asked %r" % (where, n, text, pattern))
            check(tuple(texts) not in seen, "%s: instance %r twice" % (where, texts))
            seen.add(tuple(texts))
            check(isinstance(v["value"], int), "%s: value %r is no integer" % (where, v["value"]))
            vm = [v["vm"]["moid"] if v["vm"] else "-"] if "vm" in v and "vm" not in levels else []
            vm += [(v["vm"] or {}).get("name") or "-"] if "vm" in v and named else []
            table_rows.append([str(a["stat"]), s["name"], s["objectType"]] + texts + vm + [str(v["value"]), s["unit"]])

    # The table shows the same values in the same order, one block per request.
    table = run_ok(opts.tool, ["get"] + args, opts.host)
    rows = [line.split() for line in table.splitlines() if line and not line.startswith("id ")]
    check(rows == table_rows, "the table differs from the JSON output:\n%s" % table)


# --- formats ------------------------------------------------------------------------------------

def rfc3339(text):
    return check(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", text) and datetime.fromisoformat(text[:-1]),
                 "time %r is no RFC 3339 UTC time" % text)


def mode_formats(opts, args):
    rows = list(csv.DictReader(io.StringIO(run_ok(opts.tool, ["get", "--format", "csv"] + args, opts.host), newline="")))
    check(rows and all(" " not in k for k in rows[0].keys()), "CSV header %r" % (list(rows[0].keys()) if rows else None))
    lines = run_ok(opts.tool, ["watch", "--count", "2", "--interval", "0", "--format", "json"] + args, opts.host).splitlines()
    samples = [json.loads(line) for line in lines]
    check([s["round"] for s in samples] == [1, 2], "JSON lines: rounds %r" % [s.get("round") for s in samples])
    for sample in samples:
        rfc3339(sample["time"])
        got = []
        for a in sample["requests"]:
            for v in a["values"]:
                vm = v.get("vm") or {}
                got.append([str(a["stat"]), a["name"], ] + [str(v["instances"][k]) for k in a["levels"]] +
                           [vm.get("moid") or "", vm.get("name") or "", str(v["value"])])
        want = []
        for r in rows:
            rfc3339(r["time"])
            levels = [r["instance%d" % i] for i in range(1, 9) if r.get("level%d" % i)]
            want.append([r["id"], r["stat"]] + levels + [r["vm"], r["vm_name"], r["value"]])
        check(got == want, "JSON round %d %r differs from the CSV %r" % (sample["round"], got, want))


# --- doc ----------------------------------------------------------------------------------------

# A sample's time, which an example cannot show as it will be: RFC 3339 or the time of day.
TIMES = re.compile(r"(\d{4}-\d\d-\d\dT)?\d\d:\d\d:\d\d\.\d{3}Z")


def mode_doc(opts, _args):
    text = pathlib.Path(opts.doc).read_text(encoding="utf-8")
    host = re.search(r"```json\n(.*?)```", pathlib.Path(opts.json_doc or opts.doc).read_text(encoding="utf-8"), re.S)
    examples = 0
    with tempfile.TemporaryDirectory() as work:
        if host:
            pathlib.Path(work, "host.json").write_text(host.group(1), encoding="utf-8")
        for block in re.findall(r"```console\n(.*?)```", text, re.S):
            commands = re.split(r"^\$ ", block, flags=re.M)[1:]
            for command in commands:
                line, _, shown = command.partition("\n")
                words = shlex.split(line)
                if not check(words and words[0] == "tarnstats", "%s: not a tarnstats command: %r" % (opts.doc, line)):
                    continue
                expected, status = shown.splitlines(), 0
                if expected and re.fullmatch(r"\(exit status \d+\)", expected[-1]):
                    status = int(expected.pop()[13:-1])
                result = subprocess.run([os.path.abspath(opts.tool)] + words[1:], cwd=work, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, timeout=240)
                got = (result.stdout + result.stderr).decode("utf-8", "replace").splitlines()
                got, expected = [[TIMES.sub("TIME", line) for line in lines] for lines in (got, expected)]
                check(result.returncode == status, "%s: %r exited with %d, the text says %d" % (opts.doc, line, result.returncode, status))
                check(got == expected, "%s: %r prints\n%s\nthe text shows\n%s" % (opts.doc, line, "\n".join(got), "\n".join(expected)))
                examples += 1
    check(examples > 0, "%s has no example" % opts.doc)


def watch_values(tool, args, host):
    """The value column of each round of `watch ARGS`: one list of (stat, object, instances..., value) rows per round."""
    rounds = []
    for line in run_ok(tool, args, host).splitlines():
        words = line.split()
        if line.startswith("# round"):
            rounds.append([])
        elif words and words[0].isdigit() and rounds:
            rounds[-1].append(words[:-1])  # without the time of the round
    return rounds


def mode_motion(opts, args):
    usage, usable = "mem.capacity.usage@host", "mem.capacity.usable@host"
    watch = ["watch", "--interval", "0", "--count", "4", usage, "-r", usable] + args
    moving = watch_values(opts.tool, opts.motion_args + watch, opts.host)
    again = watch_values(opts.tool, opts.motion_args + watch, opts.host)
    check(len(moving) == 4, "expected 4 rounds, got %d" % len(moving))
    check(moving == again, "the same seed gave different rounds: %s / %s" % (moving, again))
    values = [tuple(int(row[3]) for row in r) for r in moving]
    check(len(set(values)) > 1, "a host in motion did not move: %s" % values)
    for used, capacity in values:
        check(0 <= used <= capacity, "usage %d outside 0..%d" % (used, capacity))
    if opts.static_too:
        still = watch_values(opts.tool, watch, opts.host)
        check(len({tuple(tuple(row) for row in r) for r in still}) == 1, "a static host moved: %s" % still)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("mode", choices=["expect", "get-json", "formats", "doc", "motion"])
    parser.add_argument("--status", type=int, default=0)
    parser.add_argument("--motion-args", type=shlex.split, default=[])
    for name in ("--golden", "--stderr-prefix", "--host", "--doc", "--json-doc"):
        parser.add_argument(name)
    for name in ("--stdout-line", "--stdout-row", "--stderr-line"):
        parser.add_argument(name, action="append", default=[])
    for name in ("--stdout-empty", "--stderr-empty", "--aligned", "--static-too"):
        parser.add_argument(name, action="store_true")
    argv = sys.argv[1:]
    args = argv[argv.index("--") + 1:] if "--" in argv else []
    opts = parser.parse_args(argv[:argv.index("--")] if "--" in argv else argv)
    {"expect": mode_expect, "get-json": mode_get_json, "formats": mode_formats, "doc": mode_doc, "motion": mode_motion}[opts.mode](opts, args)
    return report()


if __name__ == "__main__":
    sys.exit(main())
