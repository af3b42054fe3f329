#!/usr/bin/env python3
"""The live build as a host would have it, run by CTest.

    check_live.py --source SRC --build BUILD --work DIR --tool TOOL --host HOSTFILE [--emulator E]
                  [--build-type T] [--cxx CXX] [--cxx-flags F] [--linker-flags F] [--define NAME=VALUE]...
                  [--env NAME=VALUE]...

Installs the bundled stand-ins of the host libraries as a host's copies, and the library with the
simulator driver beside them; configures the project against those copies with
-DTARNSTATS_BUNDLED_PLATFORM=OFF and builds the tool (with the exporter); checks that it links no
simulator code; then runs it with the driver preloaded and pointed at HOSTFILE, with an inventory
of the host's VMs: every value of the 70 stats and every /metrics family must equal what the
bundled TOOL gives for the same host, and a change of the VMs between two scrapes must show in
tarnstats_vm_info. Servers listen on 127.0.0.1, are bounded in time and stopped by SIGTERM.
Exit status 0 when every check passes; otherwise the failures are printed and the status is 1.
"""

import argparse
import json
import os
import re
import shlex
import subprocess
import sys
import time
import urllib.request

FAILURES = []
# Families whose values depend on timing, the process or the build's checkout, not on the host.
TIMED = ("tarnstats_scrape_collector_duration_seconds", "tarnstats_exporter_scrape_duration_seconds",
         "tarnstats_build_info", "process_cpu_seconds_total", "process_resident_memory_bytes", "process_open_fds",
         "process_max_fds", "process_start_time_seconds")


def check(condition, message):
    if not condition:
        FAILURES.append(message)
    return condition


def run(args, **kw):
    done = subprocess.run(args, capture_output=True, text=True, timeout=1800, **kw)
    if done.returncode != 0:
        sys.exit(f"failed ({done.returncode}): {shlex.join(args)}\n{done.stdout[-4000:]}\n{done.stderr[-4000:]}")
    return done.stdout


def inventory_of(host_file):
    vms = []
    for vm in json.load(open(host_file, encoding="utf-8"))["vms"]:
        ports = [v if isinstance(v, int) else v["port"] for v in vm.get("vnics", [])]
        vms.append({"moid": vm["moid"], "worldIds": [vm["worldId"]], "worldGroupId": vm["worldGroupId"], "vnicPorts": ports})
    return {"version": 1, "vms": vms}


class Server:
    def __init__(self, command, env):
        self.process = subprocess.Popen(command + ["serve", "--listen", "127.0.0.1:0"], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        line = self.process.stderr.readline()
        m = re.search(r"listening on http://127\.0\.0\.1:(\d+)", line)
        if not m:
            self.process.kill()
            sys.exit(f"no server: {line}{self.process.stderr.read()}")
        self.url = f"http://127.0.0.1:{m.group(1)}/metrics"

    def scrape(self):
        with urllib.request.urlopen(self.url, timeout=60) as answer:
            return answer.read().decode()

    def stop(self):
        self.process.terminate()
        check(self.process.wait(timeout=30) == 0, "the server did not end with status 0 on SIGTERM")


def samples(text):
    """The sample lines by family, timing families left out."""
    out = {}
    for line in text.splitlines():
        if line.startswith("#") or not line:
            continue
        family = re.match(r"[a-z_]+", line).group(0)
        if family not in TIMED:
            out.setdefault(family, []).append(line)
    return out


def vm_info(text):
    return sorted(re.findall(r'^tarnstats_vm_info\{vm="([^"]*)",world_id="([^"]*)",world_group_id="([^"]*)"\} 1$', text, re.M))


def main():
    p = argparse.ArgumentParser()
    for name in ("source", "build", "work", "tool", "host"):
        p.add_argument("--" + name, required=True)
    for name in ("emulator", "build-type", "cxx", "cxx-flags", "linker-flags"):
        p.add_argument("--" + name, default="")
    p.add_argument("--define", action="append", default=[], help="a cache entry of this build to give the live one")
    p.add_argument("--env", action="append", default=[], help="an environment variable of the live build's configuration")
    a = p.parse_args()
    work = os.path.abspath(a.work)
    subprocess.run(["rm", "-rf", work], check=True)
    host_prefix, driver_prefix = os.path.join(work, "host"), os.path.join(work, "driver")
    run(["cmake", "--install", a.build, "--prefix", host_prefix, "--component", "host-platform"])
    run(["cmake", "--install", a.build, "--prefix", driver_prefix])
    run(["cmake", "--install", a.build, "--prefix", driver_prefix, "--component", "sim-driver"])

    live = os.path.join(work, "build")
    run(["cmake", "-S", a.source, "-B", live, "-DTARNSTATS_BUNDLED_PLATFORM=OFF", "-DTARNSTATS_BUILD_TESTS=OFF",
         "-DCMAKE_PREFIX_PATH=" + host_prefix, "-DCMAKE_BUILD_TYPE=" + a.build_type, "-DCMAKE_CXX_FLAGS=" + a.cxx_flags,
         "-DCMAKE_EXE_LINKER_FLAGS=" + a.linker_flags, "-DCMAKE_SHARED_LINKER_FLAGS=" + a.linker_flags]
        + (["-DCMAKE_CXX_COMPILER=" + a.cxx] if a.cxx else []) + ["-D" + d for d in a.define],
        env=dict(os.environ, **dict(e.split("=", 1) for e in a.env)))
    run(["cmake", "--build", live, "-j2", "--target", "tarnstats_tool"])
    binary = os.path.join(live, "tools", "tarnstats")

    # No simulator code: none of its symbols, no driver among the libraries it needs.
    symbols = run(["nm", "-C", binary])
    sim_symbols = [s for s in symbols.splitlines() if re.search(r"\b(Sim|TarnstatsSim)::", s)]
    check(not sim_symbols, "the live tool links simulator code: " + "; ".join(sim_symbols[:5]))
    check("tarnstats-sim" not in run(["readelf", "-d", binary]), "the live tool needs the simulator driver")

    driver = [os.path.join(root, f) for root, _, files in os.walk(driver_prefix) for f in files if f == "libtarnstats-sim.so"][0]
    hostlib = os.path.dirname([os.path.join(root, f) for root, _, files in os.walk(host_prefix)
                               for f in files if f == "libtarnctl.so"][0])
    env = dict(os.environ, TARNSTATS_SIM_HOST=os.path.abspath(a.host), LD_LIBRARY_PATH=hostlib)
    emulator = shlex.split(a.emulator)
    if emulator:
        emulator += ["-E", "LD_PRELOAD=" + driver]
    else:
        env["LD_PRELOAD"] = driver
    inventory = os.path.join(work, "inventory.json")
    with open(inventory, "w", encoding="utf-8") as f:
        json.dump(inventory_of(a.host), f)
    live_tool = emulator + [binary, "--inventory", inventory]
    bundled_tool = shlex.split(a.tool) + ["--host", a.host]

    # Every value of every stat, read at different times.
    def untimed(text):
        answer = json.loads(text or "{}")
        answer.pop("time", None)
        return answer

    every = ["get", "--json", "0"] + [w for i in range(1, 70) for w in ("-r", str(i))]
    got = subprocess.run(live_tool + every, env=env, capture_output=True, text=True, timeout=300)
    want = subprocess.run(bundled_tool + every, capture_output=True, text=True, timeout=300)
    check(got.returncode == want.returncode and untimed(got.stdout) == untimed(want.stdout),
          f"get of all 70 stats: live (status {got.returncode}) differs from bundled (status {want.returncode}): "
          f"{got.stderr[:500]}")
    check(len(json.loads(want.stdout or '{"requests": []}')["requests"]) == 70, "the bundled get gave no 70 answers")

    # Every /metrics family, then a change of the VMs between two scrapes.
    live_server, bundled_server = Server(live_tool, env), Server(bundled_tool, None)
    try:
        first, reference = live_server.scrape(), bundled_server.scrape()
        got, want = samples(first), samples(reference)
        check(sorted(got) == sorted(want), f"families differ: live {sorted(set(got) - set(want))}, bundled {sorted(set(want) - set(got))}")
        for family in want:
            check(got.get(family) == want[family], f"family {family} differs between the live and the bundled build")
        changed = inventory_of(a.host)
        gone = changed["vms"].pop(0)
        changed["vms"][0]["moid"] += "-renamed"
        with open(inventory + ".new", "w", encoding="utf-8") as f:
            json.dump(changed, f)
        os.replace(inventory + ".new", inventory)
        second = live_server.scrape()
        expected = sorted((vm["moid"], str(vm["worldIds"][0]), str(vm["worldGroupId"])) for vm in changed["vms"])
        check(vm_info(second) == expected, f"tarnstats_vm_info after the change: {vm_info(second)}, expected {expected}")
        for port in gone["vnicPorts"]:
            check(f'vm="",vnic_port_id="{port}"' in second and f'vm="{gone["moid"]}",vnic_port_id="{port}"' not in second,
                  f"the port {port} of the VM that left is still credited to it, or missing")
    finally:
        live_server.stop()
        bundled_server.stop()
    for failure in FAILURES:
        print("FAILED:", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
