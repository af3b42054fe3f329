"""Series and body bytes of the exporter's /metrics per host size, in all and per collector.

Usage: python3 bench/exporter_size.py build/default/tools/tarnstats
Serves generated hosts (tests/exporter/check_exporter.py's big_host: 4 vCPUs, 2 vNICs, 4 disks and
2 LUNs per VM) of 6, 64, 256 and 1024 VMs on loopback and prints docs/exporter.md's sizing table.
"""
import gzip
import json
import os
import re
import subprocess
import sys
import tempfile
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "exporter"))
from check_exporter import big_host  # noqa: E402

tool = sys.argv[1]
work = tempfile.mkdtemp(prefix="tarnstats-size-")
rows = {}
for vms in [6, 64, 256, 1024]:
    path = os.path.join(work, "h%d.json" % vms)
    json.dump(big_host(vms), open(path, "w"))
    p = subprocess.Popen([tool, "--host", path, "serve", "--listen", "127.0.0.1:0"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    port = re.search(r":(\d+)\"?$", p.stderr.readline().decode().strip()).group(1)
    body = urllib.request.urlopen("http://127.0.0.1:%s/metrics" % port, timeout=60).read().decode()
    names = re.findall(r'^tarnstats_scrape_collector_success\{collector="([^"]+)"\} (\d)', body, re.M)
    per = {}
    for n, ok in names:
        b = urllib.request.urlopen("http://127.0.0.1:%s/metrics?collect[]=%s" % (port, n), timeout=60).read().decode()
        per[n] = b
    p.terminate(); p.wait()
    series = [l for l in body.splitlines() if l and not l.startswith("#")]
    rows[vms] = (len(series), len(body), len(gzip.compress(body.encode(), 1)), per, [ok for _, ok in names])
    print(vms, "series", len(series), "bytes", len(body), "gzip1", rows[vms][2], "failed", rows[vms][4].count("0"), flush=True)
# per collector: series and bytes of its own families (collect[]=NAME minus the common part: VM info and own families)
def own(text):
    return [l for l in text.splitlines() if l and not l.startswith("#") and not l.startswith(("tarnstats_vm_info", "tarnstats_scrape_", "tarnstats_exporter_", "tarnstats_schema_", "tarnstats_build_info", "process_"))]
print("| collector | " + " | ".join("%d VMs" % v for v in rows) + " |")
print("|---|" + "---|" * len(rows))
for n in rows[6][3]:
    cells = []
    for v in rows:
        lines = own(rows[v][3][n])
        cells.append("%d / %.1f KiB" % (len(lines), sum(len(l) + 1 for l in lines) / 1024))
    print("| `%s` | %s |" % (n, " | ".join(cells)))
