"""Resident memory of `tarnstats serve` under steady scraping of the 1024-VM host.

Usage: python3 bench/exporter_rss.py build/default/tools/tarnstats [SCRAPES] [CLIENTS]
Serves a generated host of 1024 VMs (tests/exporter/check_exporter.py's big_host) on loopback and
scrapes /metrics SCRAPES times (1000), CLIENTS at a time (4), half of them asking for gzip. Prints
the exporter's VmRSS after the first scrape, after the 100th and at the end, and the growth from
the 100th: what the allocator keeps after the first collections, and whether anything grows
beyond. Not part of the test command (a minute or two).
"""
import concurrent.futures
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "exporter"))
from check_exporter import big_host  # noqa: E402


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def main():
    tool = sys.argv[1]
    scrapes = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    clients = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    path = os.path.join(tempfile.mkdtemp(prefix="tarnstats-rss-"), "h1024.json")
    with open(path, "w") as f:
        json.dump(big_host(1024), f)
    p = subprocess.Popen([tool, "--host", path, "serve", "--listen", "127.0.0.1:0", "--web.max-requests", str(clients)],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        port = re.search(r":(\d+)\"?$", p.stderr.readline().decode().strip()).group(1)
        url = "http://127.0.0.1:%s/metrics" % port

        def scrape(i):
            headers = {"Accept-Encoding": "gzip"} if i % 2 else {}
            with urllib.request.urlopen(urllib.request.Request(url, headers=headers), timeout=60) as r:
                return r.status, len(r.read())

        at = {0: rss_kib(p.pid)}
        scrape(0)
        at[1] = rss_kib(p.pid)
        done = 1
        with concurrent.futures.ThreadPoolExecutor(max_workers=clients) as pool:
            for mark in (100, scrapes):
                statuses = list(pool.map(scrape, range(done, mark)))
                bad = [s for s, _ in statuses if s != 200]
                if bad:
                    print("scrapes answered %s" % sorted(set(bad)))
                    return 1
                done = mark
                at[mark] = rss_kib(p.pid)
        for n, kib in sorted(at.items()):
            print("after %4d scrapes: VmRSS %7.1f MiB" % (n, kib / 1024))
        print("growth from the 100th to the %dth scrape: %+.1f MiB (%+.1f%%)"
              % (scrapes, (at[scrapes] - at[100]) / 1024, 100.0 * (at[scrapes] - at[100]) / at[100]))
        return 0
    finally:
        p.send_signal(signal.SIGTERM)
        p.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main())
