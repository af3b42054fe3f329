"""A soak of `tarnstats serve` on a churning host: truth, memory, descriptors and threads over time.

Usage: soak.py TOOL [--seconds S] [--vms N] [--scrapers K] [--every S] [--rate F] [--seed N]
               [--json FILE] [--plot FILE]

Serves a generated host of N VMs (256) whose objects change every S seconds (0.1) at F times the
documented rates (2) while it is read (`--churn SEED --churn-every S --churn-rate F`, with the
ground truth in a journal), scrapes /metrics from K
threads (4) at once and runs `tarnstats watch` on a churning host of its own beside it. Every body
is parsed by an independent parser (python3-prometheus-client) and checked against the journal:
- every collector succeeded (a host changing is no failure);
- each tarnstats_vm_info row names the VM that owned that world and world group at a step of the
  scrape's window (the steps from 5 s before the request to 1 s after its answer, as a step is stamped after it is published), and each vNIC series'
  `vm` the VM that owned the port (or none);
- each VM's CPU usage is that world's at a step of the window at which the VM vm_info names owned it.
Every 5 s it samples the exporter's and watch's resident memory, open descriptors and threads. It
passes when nothing above failed, both processes ran to the end and stopped when told (serve
exits 0 on SIGTERM; watch, which keeps no state, ends on SIGINT) with watch printing rows and no
negative value, and after the
warm-up (the first fifth of the run, at least 20 s, at most half) memory grew by at most 10 % + 16 MiB and
descriptors and threads by at most 2. Prints one summary line per check and the figures, writes
them as JSON (--json) and draws them (--plot, SVG). Exit status 0 when it passes, 1 otherwise.
"""
import argparse
import collections
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

from prometheus_client.parser import text_string_to_metric_families

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "exporter"))
from check_exporter import big_host  # noqa: E402

WINDOW_BEFORE = 5.0  # seconds of steps before a request that its collection may have read
# A step's journal line is stamped after its tree is published and its inventory written, so a
# read may see a step whose stamp comes after the answer (more so on a loaded machine).
WINDOW_AFTER = 1.0


class Journal:
    """The churning host's ground truth, read as the exporter writes it: a JSON line per step."""

    def __init__(self, path):
        self.path, self.offset, self.partial = path, 0, ""
        self.steps = collections.deque(maxlen=512)  # at 10 steps a second, the last 51 s
        self.events = collections.Counter()
        self.lock = threading.Lock()

    def _read(self):
        with open(self.path) as f:
            f.seek(self.offset)
            text = f.read()
            self.offset = f.tell()
        lines = (self.partial + text).split("\n")
        self.partial = lines.pop()
        for line in lines:
            step = json.loads(line)
            for kind, _ in step["events"]:
                self.events[kind] += 1
            self.steps.append(step)

    def window(self, start, end):
        """The steps that were current at some time from `start` to `end`."""
        with self.lock:
            self._read()
            steps = list(self.steps)
        inside = [s for s in steps if start <= s["time"] <= end]
        before = [s for s in steps if s["time"] < start]
        return before[-1:] + inside


def check_body(text, window, failures):
    families = {f.name: f for f in text_string_to_metric_families(text)}
    for s in families["tarnstats_scrape_collector_success"].samples:
        if s.value != 1:
            failures["collector failed"] += 1
    owner_of = {}
    for s in families["tarnstats_vm_info"].samples:
        world, group, vm = s.labels["world_id"], s.labels["world_group_id"], s.labels["vm"]
        owner_of[world] = vm
        if world and not any(st["worlds"].get(world) == vm and st["groups"].get(group) == vm for st in window):
            failures["vm_info names a VM that owned no such world"] += 1
    for s in families["tarnstats_vnic_throughput_bytes_per_second"].samples:
        port, vm = s.labels["vnic_port_id"], s.labels["vm"]
        if vm and not any(st["ports"].get(port) == vm for st in window):
            failures["vNIC credited to a VM that did not own it"] += 1
    for s in families["tarnstats_vm_cpu_usage_hertz"].samples:
        world = s.labels["world_id"]
        vm = owner_of.get(world)
        if not any(st["cpuMHz"].get(world, -1) * 1e6 == s.value and (vm is None or st["worlds"].get(world) == vm)
                   for st in window):
            failures["CPU usage no step's value for that world and VM"] += 1
    return families


def sample_process(pid):
    with open("/proc/%d/status" % pid) as f:
        status = f.read()
    rss = int(re.search(r"VmRSS:\s+(\d+)", status).group(1))
    threads = int(re.search(r"Threads:\s+(\d+)", status).group(1))
    return rss, len(os.listdir("/proc/%d/fd" % pid)), threads


def plot(samples, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, axes = plt.subplots(3, 1, figsize=(7, 6), sharex=True)
    for name, marker in (("serve", "-"), ("watch", "--")):
        t = [s["t"] / 60 for s in samples if name in s]
        axes[0].plot(t, [s[name][0] / 1024 for s in samples if name in s], marker, label=name)
        axes[1].plot(t, [s[name][1] for s in samples if name in s], marker, label=name)
        axes[2].plot(t, [s[name][2] for s in samples if name in s], marker, label=name)
    for ax, label in zip(axes, ("resident memory (MiB)", "open descriptors", "threads")):
        ax.set_ylabel(label)
        ax.set_ylim(bottom=0)
        ax.grid(True, alpha=0.3)
    axes[0].legend()
    axes[2].set_xlabel("minutes")
    fig.suptitle("tarnstats serve and watch on a churning host")
    fig.tight_layout()
    fig.savefig(path)


def flat(samples, name, warm):
    """Growth of memory (KiB), descriptors and threads from the warm-up's end to the end."""
    series = [s[name] for s in samples if name in s and s["t"] >= warm]
    if len(series) < 2:
        return None
    first, last = series[0], series[-1]
    return {"rss_kib": [first[0], last[0]], "fds": [first[1], last[1]], "threads": [first[2], last[2]],
            "ok": last[0] <= first[0] * 1.10 + 16384 and last[1] <= first[1] + 2 and last[2] <= first[2] + 2}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("tool")
    ap.add_argument("--seconds", type=float, default=120)
    ap.add_argument("--vms", type=int, default=256)
    ap.add_argument("--scrapers", type=int, default=4)
    ap.add_argument("--every", type=float, default=0.1)
    ap.add_argument("--rate", type=float, default=2.0)
    ap.add_argument("--seed", type=int, default=20)
    ap.add_argument("--json")
    ap.add_argument("--plot")
    a = ap.parse_args()

    work = tempfile.mkdtemp(prefix="tarnstats-soak-")
    host = os.path.join(work, "host.json")
    with open(host, "w") as f:
        json.dump(big_host(a.vms), f)
    journal_path = os.path.join(work, "journal.jsonl")
    def churn(seed):
        return ["--host", host, "--churn", str(seed), "--churn-every", str(a.every), "--churn-rate", str(a.rate)]

    serve = subprocess.Popen([a.tool] + churn(a.seed) + ["--churn-journal", journal_path, "serve", "--listen", "127.0.0.1:0",
                                                 "--web.max-requests", str(a.scrapers * 2)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    watch = subprocess.Popen([a.tool] + churn(a.seed + 1) + ["watch", "--interval", str(a.every),
                                                      "cpu.capacity.usage@VM", "*"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    failures = collections.Counter()
    counts = collections.Counter()
    last_body = {}
    samples = []
    try:
        port = re.search(r":(\d+)\"?$", serve.stderr.readline().strip()).group(1)
        threading.Thread(target=lambda: [None for _ in serve.stderr], daemon=True).start()
        def read_watch():
            for line in watch.stdout:
                counts["watch lines"] += 1
                if re.search(r"(^|\s)-\d", line):
                    failures["watch printed a negative value"] += 1

        threading.Thread(target=read_watch, daemon=True).start()
        url = "http://127.0.0.1:%s/metrics" % port
        journal = Journal(journal_path)
        start = time.time()
        deadline = start + a.seconds
        lock = threading.Lock()

        def scraper():
            while time.time() < deadline:
                t0 = time.time()
                try:
                    body = urllib.request.urlopen(url, timeout=30).read().decode()
                except OSError as e:
                    with lock:
                        failures["request failed: %s" % e] += 1
                    continue
                t1 = time.time()
                time.sleep(WINDOW_AFTER)  # until the steps it may have read are in the journal
                found = collections.Counter()
                try:
                    families = check_body(body, journal.window(t0 - WINDOW_BEFORE, t1 + WINDOW_AFTER), found)
                except (ValueError, KeyError) as e:
                    found["body not parsed: %s" % e] += 1
                    families = None
                with lock:
                    failures.update(found)
                    counts["scrapes"] += 1
                    if families:
                        last_body["dropped"] = {s.labels["reason"]: s.value for s in
                                                families["tarnstats_exporter_dropped_values"].samples
                                                if s.name.endswith("_total")}
                time.sleep(0.2)

        threads = [threading.Thread(target=scraper) for _ in range(a.scrapers)]
        for t in threads:
            t.start()
        while time.time() < deadline:
            now = time.time() - start
            sample = {"t": now}
            for name, p in (("serve", serve), ("watch", watch)):
                if p.poll() is None:
                    sample[name] = sample_process(p.pid)
            samples.append(sample)
            time.sleep(min(5.0, max(0.0, deadline - time.time())))
        for t in threads:
            t.join()
        if serve.poll() is not None:
            failures["serve died with status %s" % serve.returncode] += 1
        if watch.poll() is not None:
            failures["watch died with status %s: %s" % (watch.returncode, watch.stderr.read().strip())] += 1
        journal.window(0, 0)
    finally:
        for p, sig in ((serve, signal.SIGTERM), (watch, signal.SIGINT)):
            if p.poll() is None:
                p.send_signal(sig)
        for name, p in (("serve", serve), ("watch", watch)):
            try:
                status = p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()
                status = "killed"
            if status not in (0, -signal.SIGINT if p is watch else 0):
                failures["%s exited with status %s" % (name, status)] += 1
        shutil.rmtree(work, ignore_errors=True)

    warm = min(max(20.0, a.seconds / 5), a.seconds / 2)
    report = {
        "seconds": a.seconds, "vms": a.vms, "scrapers": a.scrapers, "every": a.every, "rate": a.rate, "seed": a.seed,
        "scrapes": counts["scrapes"], "steps": journal.steps[-1]["step"] if journal.steps else 0,
        "changes": dict(journal.events), "dropped": last_body.get("dropped", {}),
        "serve": flat(samples, "serve", warm), "watch": flat(samples, "watch", warm),
        "failures": dict(failures), "samples": samples,
    }
    report["watch lines"] = counts["watch lines"]
    ok = not failures and counts["scrapes"] > 0 and counts["watch lines"] > 0 and all(report[n] and report[n]["ok"] for n in ("serve", "watch"))
    print("soak: %d s, %d VMs, %d scrapers: %d scrapes, %d steps, %d changes %s" % (
        a.seconds, a.vms, a.scrapers, counts["scrapes"], report["steps"], sum(journal.events.values()),
        json.dumps(dict(journal.events), sort_keys=True)))
    print("soak: values dropped by reason %s" % json.dumps(report["dropped"], sort_keys=True))
    for name in ("serve", "watch"):
        r = report[name]
        if r:
            print("soak: %s after warm-up -> end: resident %d -> %d KiB, descriptors %d -> %d, threads %d -> %d%s" % (
                name, r["rss_kib"][0], r["rss_kib"][1], r["fds"][0], r["fds"][1], r["threads"][0], r["threads"][1],
                "" if r["ok"] else "  GREW"))
    for what, n in sorted(failures.items()):
        print("soak: FAIL %s (%d times)" % (what, n))
    if a.json:
        with open(a.json, "w") as f:
            json.dump(report, f, indent=1)
    if a.plot:
        plot(samples, a.plot)
    print("soak: %s" % ("passed" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
