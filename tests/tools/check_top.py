#!/usr/bin/env python3
"""`tarnstats top` end to end, run by CTest.

    check_top.py --tool BINARY batch      two frames of `top -b --raw` on a host in motion, parsed
    check_top.py --tool BINARY identity   `top -b` and `watch` while the inventory changes: marks of
                                          new VMs and changed identities, rows that go, values' VMs
    check_top.py --tool BINARY terminal   the full screen in tmux at two sizes: keys, VMs leaving,
                                          resize, q and Ctrl-C, and the terminal restored after each exit

Exit status 0 when every check passes, 1 otherwise (the failures are printed), 77 when tmux is
missing (terminal only).
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from check_tool import check, report

# The raw headers (--raw) by the names the scaled ones have.
RAW = {"cpu_MHz": "cpu", "mem_kB": "mem", "disk_kB/s": "disk", "lat_ms": "lat", "net_kB/s": "net"}
SORTED_BY = {"cpu": "cpu", "memory": "mem", "disk": "disk", "network": "net"}
# A scaled value's unit in the kernel's unit of its column.
UNITS = {"MHz": 1, "GHz": 1e3, "THz": 1e6, "KiB": 1, "MiB": 2 ** 10, "GiB": 2 ** 20, "TiB": 2 ** 30, "PiB": 2 ** 40,
         "KiB/s": 1, "MiB/s": 2 ** 10, "GiB/s": 2 ** 20, "TiB/s": 2 ** 30, "ms": 1, "s": 1e3}


def number(cell):
    """A cell as a number in the kernel's unit ("2.4 GHz" -> 2400), None for "-"; ValueError or
    KeyError for a cell cut off by the terminal."""
    if cell == "-":
        return None
    value, _, unit = cell.partition(" ")
    return float(value) * (UNITS[unit] if unit else 1)


def cells(line):
    """A frame's header or row: the mark column, then the cells between runs of two or more blanks."""
    return [line[:1].strip()] + re.split(r" {2,}", line[1:].strip())


def parse_frame(lines):
    """A frame's lines -> (title, host line, {column: value} per VM row in order: the mark, vm and
    name as text, the others as numbers in the kernel's units); columns cut off by the terminal's
    width are left out."""
    header = ["mark"] + [RAW.get(name, name) for name in cells(lines[3])[1:]]
    rows = []
    for line in lines[4:]:
        if not line.strip():
            break
        row = {}
        for name, cell in zip(header, cells(line)):
            try:
                row[name] = cell if name in ("mark", "vm", "name") else number(cell)
            except (ValueError, KeyError):
                pass
        rows.append(row)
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


def frames_of(text):
    """`top -b` output -> the lines of each frame."""
    frames = []
    for line in text.split("\n"):
        if line.startswith("tarnstats top"):
            frames.append([])
        if frames:
            frames[-1].append(line)
    return frames


def batch(tool):
    vms = inventory_vms(tool)
    out = subprocess.run([tool, "--motion", "1", "top", "-b", "--raw", "-n", "2", "-d", "0.1"], stdout=subprocess.PIPE,
                         timeout=120, check=True).stdout.decode()
    frames = frames_of(out)
    check(len(frames) == 2, "expected 2 frames, got %d:\n%s" % (len(frames), out))
    parsed = []
    for i, frame in enumerate(frames):  # the title and host line: terminal, which shows the same
        rows = parse_frame(frame)[2]
        check(sorted(r["vm"] for r in rows) == sorted(v["moid"] for v in vms), "frame %d VMs: %s" % (i, rows))
        check_order(rows, "cpu", "frame %d" % i)
        for r in rows:
            check(0 <= r["cont_%"] <= 100 and 0 <= r["mem_%"] <= 100 and r["drops"] >= 0, "frame %d: %s" % (i, r))
            check(all(v == int(v) for k, v in r.items() if k not in ("mark", "vm", "name")), "frame %d: not raw: %s" % (i, r))
        parsed.append(rows)
    if len(parsed) == 2:
        check(sorted(map(str, parsed[0])) != sorted(map(str, parsed[1])), "the values did not move between frames")


def write_inventory(path, vms, stamp):
    """The agent's inventory at `path`, with its own modification time (`stamp`), so that top sees it change."""
    with open(path + ".new", "w", encoding="utf-8") as f:
        json.dump({"vms": vms}, f)
    os.replace(path + ".new", path)
    os.utime(path, (stamp, stamp))


def inventory_vms(tool):
    vms = json.loads(subprocess.run([tool, "vms", "--json"], stdout=subprocess.PIPE, check=True).stdout)["vms"]
    return [{k: vm[k] for k in ("moid", "name", "worldIds", "worldGroupId", "vnicPorts")} for vm in vms]


def while_changing(tool, args, lines, first, second):
    """The output of `tarnstats --inventory INVENTORY ARGS`, the inventory holding `first` until the
    tool has written `lines` lines and `second` after; and its exit status."""
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "inventory.json")
        write_inventory(path, first, 1000000000)
        run = subprocess.Popen([tool, "--inventory", path] + args, stdout=subprocess.PIPE, text=True)
        head = [run.stdout.readline() for _ in range(lines)]
        write_inventory(path, second, 1000000001)
        rest, _ = run.communicate(timeout=120)
    return "".join(head) + rest, run.returncode


def identity(tool):
    """`top -b` and `watch` while the agent's inventory changes under them: after the first frame or
    round, two VMs swap their world ids, one goes, one comes and a vNIC port moves to another VM.
    top marks a row by what changed and shows no row of a VM that is gone; watch names every value
    by the VM holding its key in its round; every value is its key's own in both."""
    vms = inventory_vms(tool)
    port = vms[2]["vnicPorts"][0]
    second = [dict(vms[0], worldIds=vms[1]["worldIds"]), dict(vms[1], worldIds=vms[0]["worldIds"]),
              dict(vms[2], vnicPorts=vms[2]["vnicPorts"][1:]), dict(vms[3], vnicPorts=vms[3]["vnicPorts"] + [port]), vms[5]]
    out, status = while_changing(tool, ["top", "-b", "-n", "3", "-d", "1"], 4 + 5, vms[:5], second)
    frames = frames_of(out)
    check(status == 0 and len(frames) == 3, "top: status %d, %d frames:\n%s" % (status, len(frames), out))
    parsed = [parse_frame(frame)[2] for frame in frames]
    marks = [{}, {vms[0]["moid"]: "*", vms[1]["moid"]: "*", vms[5]["moid"]: "+"}, {}]
    for i, (frame, rows, listed) in enumerate(zip(frames, parsed, [vms[:5], second, second])):
        check(len([line for line in frame if line]) == 3 + len(listed), "frame %d: lines %r" % (i, frame))
        check(sorted(r["vm"] for r in rows) == sorted(v["moid"] for v in listed), "frame %d: VMs %s" % (i, rows))
        got = {r["vm"]: r["mark"] for r in rows if r["mark"]}
        check(got == marks[i], "frame %d: marks %r, expected %r" % (i, got, marks[i]))
    if len(parsed) == 3:
        before, after = ({r["vm"]: r for r in rows} for rows in parsed[:2])
        a, b = vms[0]["moid"], vms[1]["moid"]
        check(after[a]["cpu"] == before[b]["cpu"] and after[b]["cpu"] == before[a]["cpu"],
              "the CPU usage did not follow the world ids: %s / %s" % (before, after))
        check(after[a]["net"] == before[a]["net"], "the network usage did not stay with the world group")

    out, status = while_changing(tool, ["watch", "--json", "--interval", "1", "--count", "2", "cpu.capacity.usage@VM",
                                        "-r", "net.throughput.usage@vNic"], 1, vms[:5], second)
    rounds = [{(a["stat"],) + tuple(v["instances"][k] for k in a["levels"] if k != "vm"): ((v["vm"] or {}).get("moid"), v["value"])
               for a in json.loads(line)["requests"] for v in a["values"]} for line in out.splitlines()]
    if check(status == 0 and len(rounds) == 2, "watch: status %d:\n%s" % (status, out)):
        owners = {(42, w): vm["moid"] for vm in second for w in vm["worldIds"]}
        owners.update({(33, p): vm["moid"] for vm in second for p in vm["vnicPorts"]})
        check(set(rounds[1]) == set(rounds[0]) and (33, port) in owners, "watch: the rounds' keys differ: %s" % rounds)
        for key, (vm, value) in rounds[1].items():
            check((vm, value) == (owners.get(key), rounds[0].get(key, (0, None))[1]),
                  "watch round 2: %r is %r of %r; its owner is %r, round 1 %r" % (key, value, vm, owners.get(key), rounds[0].get(key)))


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


def screen_run(tool, size, key, end, resize=None, inventory=None):
    """`top` at `size`, sorted by `key`'s letter, maybe with VMs leaving the inventory at `inventory`
    (a path), maybe resized, then ended by `end`."""
    where = "%dx%d, %s" % (size[0], size[1], end)
    vms = inventory_vms(tool)
    if inventory:
        write_inventory(inventory, vms, 1000000000)
    command = "%s --motion 1 %s top -d 0.2; echo status=$?; stty -a; echo stty-done; sleep 60" % (
        tool, "--inventory " + inventory if inventory else "")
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
        if inventory:  # fewer rows: nothing of the longer frame may stay on the screen
            write_inventory(inventory, vms[2:], 1000000001)
            gone = [vm["moid"] for vm in vms[:2]]
            screen = tmux.wait_for(vms[2]["moid"], settled=lambda screen: not any(m in "\n".join(screen) for m in gone))
            if screen:
                rows = parse_frame(screen)[2]
                check(len(rows) == 4 and not any(line.strip() for line in screen[4 + len(rows):]),
                      "%s: the screen after 2 VMs left:\n%s" % (where, "\n".join(screen)))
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
    with tempfile.TemporaryDirectory() as work:
        screen_run(tool, (80, 24), "memory", "q", resize=(100, 30), inventory=os.path.join(work, "inventory.json"))
    screen_run(tool, (132, 40), "disk", "C-c")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("mode", choices=["batch", "identity", "terminal"])
    args = parser.parse_args()
    {"batch": batch, "identity": identity, "terminal": terminal}[args.mode](os.path.abspath(args.tool))
    return report()


if __name__ == "__main__":
    sys.exit(main())
