#!/usr/bin/env python3
"""`tarnstats top` end to end, run by CTest.

    check_top.py --tool BINARY batch      two frames of `top -b` on a host in motion, parsed
    check_top.py --tool BINARY terminal   the full screen in tmux at two sizes: keys, resize, q and
                                          Ctrl-C, and the terminal restored after each exit

Exit status 0 when every check passes, 1 otherwise (the failures are printed), 77 when tmux is
missing (terminal only).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

FAILURES = []
COLUMNS = ["vm", "name", "cpu_MHz", "cont_%", "mem_kB", "mem_%", "disk_kB/s", "lat_ms", "net_kB/s", "drops"]
SORTED_BY = {"cpu": "cpu_MHz", "memory": "mem_kB", "disk": "disk_kB/s", "network": "net_kB/s"}


def check(condition, message):
    if not condition:
        FAILURES.append(message)
    return condition


def parse_frame(lines):
    """A frame's lines -> (title, host line, {column: [values]} per VM row in order); columns cut
    off by the terminal's width are left out."""
    header = lines[3].split()
    rows = []
    for line in lines[4:]:
        if not line.strip():
            break
        cells = line.split()
        rows.append({name: (cells[i] if name in ("vm", "name") else int(cells[i]))
                     for i, name in enumerate(header[:len(cells)]) if name in COLUMNS})
    return lines[0], lines[1], rows


def in_order(rows, key):
    values = [r[SORTED_BY[key]] for r in rows]
    return values == sorted(values, reverse=True)


def settled_in_order(screen, key):
    try:
        return in_order(parse_frame(screen)[2], key)
    except (ValueError, IndexError, KeyError):  # caught in the middle of a redraw
        return False


def check_order(rows, key, where):
    check(in_order(rows, key), "%s: not sorted by %s: %s" % (where, key, [r[SORTED_BY[key]] for r in rows]))


def batch(tool):
    vms = json.loads(subprocess.run([tool, "vms", "--json"], stdout=subprocess.PIPE, check=True).stdout)["vms"]
    out = subprocess.run([tool, "--motion", "1", "top", "-b", "-n", "2", "-d", "0.1"], stdout=subprocess.PIPE,
                         timeout=120, check=True).stdout.decode()
    frames = []
    for line in out.split("\n"):
        if line.startswith("tarnstats top"):
            frames.append([])
        if frames:
            frames[-1].append(line)
    check(len(frames) == 2, "expected 2 frames, got %d:\n%s" % (len(frames), out))
    parsed = []
    for i, frame in enumerate(frames):
        title, host, rows = parse_frame(frame)
        check(title.startswith("tarnstats top") and "sorted by cpu" in title, "frame %d title: %s" % (i, title))
        check(host.startswith("host  cpu "), "frame %d host line: %s" % (i, host))
        check(sorted(r["vm"] for r in rows) == sorted(v["moid"] for v in vms), "frame %d VMs: %s" % (i, rows))
        check_order(rows, "cpu", "frame %d" % i)
        for r in rows:
            check(0 <= r["cont_%"] <= 100 and 0 <= r["mem_%"] <= 100 and r["drops"] >= 0, "frame %d: %s" % (i, r))
        parsed.append(rows)
    if len(parsed) == 2:
        check(sorted(map(str, parsed[0])) != sorted(map(str, parsed[1])), "the values did not move between frames")


class Tmux:
    def __init__(self, columns, lines, command):
        # A server of its own per run, on its own socket.
        self.base = ["tmux", "-L", "tarnstats-top-%d-%dx%d" % (os.getpid(), columns, lines), "-f", "/dev/null"]
        subprocess.run(self.base + ["new-session", "-d", "-x", str(columns), "-y", str(lines), command], check=True)

    def __call__(self, *args):
        return subprocess.run(self.base + list(args), stdout=subprocess.PIPE, check=True).stdout.decode()

    def wait_for(self, text, seconds=60, settled=lambda screen: True):
        """The screen once it shows `text` and `settled(screen)` holds (a screen caught in the
        middle of a redraw may not yet), or None (a failure) after `seconds`."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            screen = self("capture-pane", "-p").split("\n")
            if text in "\n".join(screen) and settled(screen):
                return screen
            time.sleep(0.1)
        check(False, "no %r on the screen after %d s:\n%s" % (text, seconds, self("capture-pane", "-p")))
        return None

    def kill(self):
        socket = self("display", "-p", "#{socket_path}").strip()
        subprocess.run(self.base + ["kill-server"], stderr=subprocess.DEVNULL)
        if socket:
            os.remove(socket)


def screen_run(tool, size, key, end, resize=None):
    """`top` at `size`, sorted by `key`'s letter, maybe resized, then ended by `end`."""
    where = "%dx%d, %s" % (size[0], size[1], end)
    command = "%s --motion 1 top -d 0.2; echo status=$?; stty -a; echo stty-done; sleep 60" % tool
    tmux = Tmux(size[0], size[1], command)
    try:
        tmux.wait_for("sorted by cpu")
        tmux("send-keys", key[0])
        screen = tmux.wait_for("sorted by " + key, settled=lambda screen: settled_in_order(screen, key))
        if screen:
            _, host, rows = parse_frame(screen)
            check(host.startswith("host  cpu "), "%s: host line: %s" % (where, host))
            check(len(rows) == 6, "%s: expected the 6 VMs of the sample host: %s" % (where, rows))
            check_order(rows, key, where)
            check(len(max(screen, key=len)) <= size[0], "%s: a line longer than the screen" % where)
            check(("drops" in screen[3]) == (size[0] >= 90), "%s: the header at this width: %s" % (where, screen[3]))
        if resize:
            tmux("resize-window", "-x", str(resize[0]), "-y", str(resize[1]))
            tmux.wait_for("  drops")
        tmux("send-keys", end)
        screen = tmux.wait_for("stty-done")
        if screen:
            text = "\n".join(screen)
            check("status=0" in text, "%s: exit status: %s" % (where, text))
            words = text.split()
            check("icanon" in words and "echo" in words, "%s: the terminal is not restored:\n%s" % (where, text))
            check(tmux("display", "-p", "#{alternate_on}").strip() == "0", "%s: still on the alternate screen" % where)
    finally:
        tmux.kill()


def terminal(tool):
    if shutil.which("tmux") is None:
        print("tmux is not installed: skipped")
        sys.exit(77)
    screen_run(tool, (80, 24), "memory", "q", resize=(100, 30))
    screen_run(tool, (132, 40), "disk", "C-c")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("mode", choices=["batch", "terminal"])
    args = parser.parse_args()
    {"batch": batch, "terminal": terminal}[args.mode](os.path.abspath(args.tool))
    for failure in FAILURES:
        print("FAILED:", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
