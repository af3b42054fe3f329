#!/usr/bin/env python3
"""End-to-end checks of `tarnstats serve`, run by CTest. Every server it starts listens on
127.0.0.1 only, is bounded in time and is stopped (SIGTERM, which must end it with status 0).

    check_exporter.py --tool TARNSTATS --table metrics.tsv MODE [options]

Modes: prometheus (a real Prometheus server scrapes three exporters through a file-based target
list; its series and every /metrics equal `tarnstats get --json`; promtool finds nothing), load
(concurrent scrapes get a complete 200 or a 503, share collections, keep memory flat; a timeout
header bounds a slow collection; a stalled log reader holds up nothing; a flood of refusals writes a
few lines), tls (a self-signed certificate, basic auth, a byte-by-byte client; a password and a header
rotated on disk, SIGHUP with a broken web config; the reload, certificate and handshake metrics).
Exit status 0 when every check passes; otherwise the failures are printed and the status is 1.
"""

import argparse
import base64
import concurrent.futures
import decimal
import fcntl
import http.client
import json
import os
import re
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt  # bcrypt hashes for the web config

FAILURES = []
FACTOR = {"percent": decimal.Decimal("0.01"), "kiloBytes": 1024, "megaBytes": 1048576, "megaHertz": 1000000,
          "number": 1, "microsecond": decimal.Decimal("0.000001"), "millisecond": decimal.Decimal("0.001"),
          "second": 1, "kiloBytesPerSecond": 1024, "megaBytesPerSecond": 1048576, "watt": 1, "joule": 1}


LOAD_TOLERANCE = 0.5  # seconds a deadline may be overrun on a loaded machine
# With the log stalled, a scrape is answered and SIGTERM ends the exporter within this many seconds
# (both take well under 0.4 s on an idle machine: the rest is the tolerance for a loaded one).
STALL_LIMIT = 1.0
F_SETPIPE_SZ = 1031


def check(condition, message):
    if not condition:
        FAILURES.append(message)
    return condition


class Exporter:
    """`tarnstats serve` on 127.0.0.1 with a port of its choosing."""

    def __init__(self, tool, host=None, extra=(), scheme="http", before=()):
        args = [tool] + (["--host", host] if host else []) + list(before) + ["serve", "--listen", "127.0.0.1:0"] + list(extra)
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        m, line = None, ""
        for _ in range(50):  # warnings about the host file may come first
            line = self.process.stderr.readline().decode()
            m = re.search(r'msg="listening on (https?)://127\.0\.0\.1:(\d+)"$', line.strip())
            if m or not line:
                break
        if not m:
            self.process.kill()
            raise RuntimeError("exporter did not start: %r" % line)
        self.scheme, self.port = m.group(1), int(m.group(2))
        self.address = "127.0.0.1:%d" % self.port

    def rss_kib(self):
        with open("/proc/%d/status" % self.process.pid) as f:
            return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))

    def stop(self, limit=10):
        """SIGTERM; checks that it ends the exporter with status 0 within `limit` seconds, returns how long it took."""
        start = time.monotonic()
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = "still running 10 s after SIGTERM"
        took = time.monotonic() - start
        check(status == 0 and took < limit, "exporter on %s ended with %s %.3f s after SIGTERM (limit %.1f s)"
              % (self.address, status, took, limit))
        return took

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


def get(address, path="/metrics", headers=None, timeout=30, context=None, scheme="http"):
    connection = (http.client.HTTPSConnection(address.split(":")[0], int(address.split(":")[1]), timeout=timeout,
                                              context=context)
                  if scheme == "https" else http.client.HTTPConnection(address, timeout=timeout))
    try:
        connection.request("GET", path, headers=headers or {})
        response = connection.getresponse()
        return response.status, response.read().decode("utf-8", "replace")
    finally:
        connection.close()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_table(path):
    rows = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            sid, stat, unit, family, _, labels, _ = line.rstrip("\n").split("\t")
            rows[family] = {"id": int(sid), "unit": unit, "labels": [] if labels == "-" else labels.split(",")}
    return rows


def expected_values(tool, host, table):
    """family -> {label values: value in the family's base unit}, from `tarnstats get --json` of every stat."""
    args = [tool] + (["--host", host] if host else []) + ["get", "--json", "0"]
    for sid in range(1, len(table)):
        args += ["-r", str(sid)]
    result = subprocess.run(args, stdout=subprocess.PIPE, timeout=120)  # status 1: some stat has no value
    by_id = {row["id"]: (family, row) for family, row in table.items()}
    out = {}
    for answer in json.loads(result.stdout)["requests"]:
        family, row = by_id[answer["stat"]]
        out[family] = {tuple(str(v["instances"][a]) for a in answer["levels"]):
                       decimal.Decimal(v["value"]) * decimal.Decimal(FACTOR[row["unit"]]) for v in answer["values"]}
    return out


SAMPLE = re.compile(r'^([a-z_]+)(?:\{(.*)\})? (\S+)$')
LABEL = re.compile(r'([a-z_]+)="((?:[^"\\]|\\.)*)"')


def exposition(text, table):
    """family of the table -> {label values in the table's order: value}."""
    out = {}
    for line in text.splitlines():
        m = SAMPLE.match(line)
        if not m or m.group(1) not in table:
            continue
        labels = {k: re.sub(r"\\(.)", lambda e: "\n" if e.group(1) == "n" else e.group(1), v)
                  for k, v in LABEL.findall(m.group(2) or "")}
        key = tuple(labels.get(l, "") for l in table[m.group(1)]["labels"])
        out.setdefault(m.group(1), {})[key] = decimal.Decimal(m.group(3))
    return out


def same_series(got, want, where):
    check(set(got) == set(want), "%s: series %s, expected %s" % (where, sorted(got), sorted(want)))
    for key, value in want.items():
        if key in got:
            check(abs(got[key] - value) <= abs(value) * decimal.Decimal("1e-12"),
                  "%s %s: %s, the tool says %s" % (where, key, got[key], value))


def promtool_clean(promtool, text, where):
    result = subprocess.run([promtool, "check", "metrics"], input=text.encode(), capture_output=True, timeout=60)
    said = (result.stdout + result.stderr).decode().strip()
    check(result.returncode == 0 and not said, "%s: promtool check metrics said: %s" % (where, said))


def query(port, expression):
    url = "http://127.0.0.1:%d/api/v1/query?%s" % (port, urllib.parse.urlencode({"query": expression}))
    with urllib.request.urlopen(url, timeout=10) as response:
        return json.load(response)["data"]["result"]


def start_prometheus(binary, work):
    """A Prometheus server on 127.0.0.1 with `work`/prometheus.yml, its data and log in `work`."""
    port = free_port()
    server = subprocess.Popen([binary, "--config.file", os.path.join(work, "prometheus.yml"),
                               "--storage.tsdb.path", os.path.join(work, "data"), "--web.listen-address",
                               "127.0.0.1:%d" % port],
                              stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "prometheus.log"), "w"))
    return server, port


def wait_up(port, expression, count, seconds=90):
    """Whether `expression` (an `up` selector) has `count` series at 1 within `seconds`."""
    up = []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            up = [r for r in query(port, expression) if r["value"][1] == "1"]
        except OSError:
            up = []
        if len(up) == count:
            return True
        time.sleep(0.5)
    return check(False, "Prometheus saw %d of %d targets of %s up within %d s" % (len(up), count, expression, seconds))


def stop_prometheus(server):
    if server:
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            server.kill()


def mode_prometheus(opts):
    table = read_table(opts.table)
    hosts = [None] + opts.host  # the embedded sample host and the host files
    work = tempfile.mkdtemp(prefix="tarnstats-prometheus-")
    exporters = [Exporter(opts.tool, h) for h in hosts]
    server = None
    try:
        expected = {h: expected_values(opts.tool, h, table) for h in hosts}
        for e, h in zip(exporters, hosts):
            where = "/metrics of %s" % (h or "the sample host")
            status, body = get(e.address)
            check(status == 200, "%s answered %d" % (where, status))
            check("\ntarnstats_schema_compatible 1\n" in body, "%s: the schema check is not 1" % where)
            promtool_clean(opts.promtool, body, where)
            served = exposition(body, table)
            for family in table:
                same_series(served.get(family, {}), expected[h].get(family, {}), "%s %s" % (where, family))
        if opts.mismatch_host:
            with Exporter(opts.tool, opts.mismatch_host) as e:
                _, body = get(e.address)
                check("\ntarnstats_schema_compatible 0\n" in body and "\ntarnstats_schema_mismatched_nodes 2\n" in body,
                      "a host with a changed and a missing node hash is not reported as incompatible")
        with open(os.path.join(work, "targets.json"), "w") as f:
            json.dump([{"targets": [e.address for e in exporters], "labels": {"fleet": "test"}}], f)
        with open(os.path.join(work, "prometheus.yml"), "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                    "scrape_configs:\n  - job_name: tarnstats\n    file_sd_configs:\n"
                    "      - files: ['%s']\n        refresh_interval: 1s\n" % os.path.join(work, "targets.json"))
        server, port = start_prometheus(opts.prometheus, work)
        if not wait_up(port, 'up{job="tarnstats"}', len(exporters)):
            return
        for family in opts.family:
            for e, h in zip(exporters, hosts):
                got = {tuple(r["metric"].get(l, "") for l in table[family]["labels"]): decimal.Decimal(r["value"][1])
                       for r in query(port, '%s{instance="%s"}' % (family, e.address))}
                same_series(got, expected[h][family], "Prometheus' %s of %s" % (family, h or "the sample host"))
        joined = query(port, "tarnstats_vm_network_throughput_bytes_per_second"
                             " * on(instance, world_group_id) group_left(vm) tarnstats_vm_info")
        check(joined and all(r["metric"].get("vm") for r in joined), "the VM info join gave %r" % joined[:2])
    finally:
        stop_prometheus(server)
        for e in exporters:
            e.stop()


def complete(body):
    return body.endswith("\n") and "tarnstats_build_info{" in body.splitlines()[-1]


def counter(body, name):
    m = re.search(r"^%s (\d+)$" % name, body, re.M)
    return int(m.group(1)) if m else -1


def big_host(vms):
    """A host file of `vms` VMs with 4 vCPUs, 2 vNICs, 4 disks and 2 LUNs each."""
    luns = ["lun.%04d" % i for i in range(64)]
    return {"version": 1, "luns": luns, "adapters": ["hba%d" % i for i in range(8)],
            "paths": ["hba0:C0:T%d:L0" % i for i in range(64)], "pnics": ["uplink%d" % i for i in range(8)],
            "vms": [{"moid": "moid-%d" % v, "worldId": 100000 + v, "worldGroupId": 200000 + v, "vcpus": 4,
                     "vnics": [300000 + 2 * v, 300001 + 2 * v],
                     "disks": [{"handle": 8192 + d, "name": "vm%d-disk%d" % (v, d)} for d in range(4)],
                     "luns": [luns[v % 64], luns[(v + 1) % 64]]} for v in range(vms)]}


def check_serving(tool, e):
    """Methods and paths, a second exporter on a taken port, IPv6 loopback."""
    for method, path, want in [("POST", "/metrics", 405), ("DELETE", "/", 405), ("GET", "/nowhere", 404),
                               ("HEAD", "/metrics", 200)]:
        connection = http.client.HTTPConnection(e.address, timeout=30)
        connection.request(method, path)
        response = connection.getresponse()
        check(response.status == want, "%s %s answered %d, not %d" % (method, path, response.status, want))
        check(want != 405 or response.getheader("Allow") == "GET, HEAD", "405 without Allow: GET, HEAD")
        connection.close()
    _, body = get(e.address)
    for family in ["process_cpu_seconds_total", "process_resident_memory_bytes", "process_open_fds", "process_max_fds",
                   "process_start_time_seconds", 'tarnstats_exporter_requests_total{handler="/-/ready",code="503"}']:
        check(re.search(r"^%s [0-9.e+]+$" % re.escape(family), body, re.M), "no %s sample" % family)
    check(re.search(r'^tarnstats_build_info\{version="[^"]+",revision="[^"]+",branch="[^"]+",compiler="[^"]+"\} 1$',
                    body, re.M), "tarnstats_build_info lacks version, revision, branch or compiler")
    names = re.findall(r'^tarnstats_scrape_collector_success\{collector="([^"]+)"\}', body, re.M)
    for query, want_status, want_names in [("collect[]=%s" % names[1], 200, names[1:2]),
                                           ("collect%%5B%%5D=%s&collect[]=%s" % (names[0], names[2]), 200,
                                            [names[0], names[2]]),
                                           ("collect[]=nowhere", 400, [])]:
        status, body = get(e.address, "/metrics?" + query)
        got = re.findall(r'^tarnstats_scrape_collector_success\{collector="([^"]+)"\}', body, re.M)
        check(status == want_status and got == want_names, "%s: %d, collectors %s" % (query, status, got))
    for args, want in [(["--listen", e.address], b"Address already in use"), (["--log.format", "xml"], b"--log.format xml"),
                       (["--web.telemetry-path", "metrics"], b"--web.telemetry-path metrics")]:
        refused = subprocess.run([tool, "serve"] + args, capture_output=True, timeout=30)
        check(refused.returncode == 2 and want in refused.stderr and refused.stderr.count(b"\n") == 1,
              "serve %s: exit %d, %r" % (" ".join(args), refused.returncode, refused.stderr))
    if not socket.has_ipv6:
        return
    v6 = subprocess.Popen([tool, "serve", "--listen", "[::1]:0", "--log.format", "json", "--web.telemetry-path", "/x/m"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        line = json.loads(v6.stderr.readline())
        m = re.match(r"listening on http://(\[::1\]:\d+)$", line["msg"])
        check(m and line["level"] == "info" and get(m.group(1), "/-/healthy")[0] == 200,
              "an exporter on [::1] does not answer there or logs %r" % line)
        # Another telemetry path: the metrics are there, the landing page links it, /metrics is 404.
        if m:
            status, body = get(m.group(1), "/x/m")
            check(status == 200 and "tarnstats_build_info{" in body, "the telemetry path /x/m answered %d" % status)
            check('href="x/m"' in get(m.group(1), "/")[1], "the landing page does not link the telemetry path")
            check(get(m.group(1), "/metrics")[0] == 404, "/metrics answers beside another telemetry path")
            connection = http.client.HTTPConnection(m.group(1), timeout=30)
            connection.request("DELETE", "/x/m", headers={"Authorization": "Basic c2VjcmV0"})
            connection.getresponse().read()
            connection.close()
            v6.send_signal(signal.SIGTERM)
            refused = [json.loads(l) for l in v6.stderr.read().decode().splitlines()]
            check([(r["msg"], r["code"], r["method"], r["path"]) for r in refused] == [("request refused", 405, "DELETE", "/x/m")]
                  and "c2VjcmV0" not in str(refused), "the refused request was logged as %s" % refused)
    finally:
        v6.send_signal(signal.SIGTERM)
        v6.wait(timeout=10)


def mode_load(opts):
    with Exporter(opts.tool, opts.host[0] if opts.host else None, ["--max-requests", "2"]) as e:
        def scrape(_):
            return get(e.address)
        statuses = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=16) as pool:
            for status, body in pool.map(scrape, range(400)):
                statuses.append(status)
                check(status == 503 or (status == 200 and complete(body)),
                      "a concurrent scrape got %d with %d bytes" % (status, len(body)))
        _, body = get(e.address)
        answered = statuses.count(200) + 1
        collections = counter(body, "tarnstats_exporter_collections_total")
        check(503 in statuses, "16 concurrent scrapers never met the limit of 2 in flight")
        check(0 < collections < answered, "%d collections for %d answered scrapes: none shared" % (collections, answered))
        check_serving(opts.tool, e)
        if opts.rss:
            for _ in range(100 - len(statuses) % 100):
                get(e.address)
            before = e.rss_kib()
            for _ in range(1900):
                status, _ = get(e.address)
                if not check(status == 200, "a lone scrape got %d" % status):
                    break
            after = e.rss_kib()
            check(after - before <= max(1024, before // 20),
                  "resident memory grew from %d KiB to %d KiB over 1900 scrapes" % (before, after))
    check_stalled_log(opts.tool)
    check_refusal_flood(opts.tool)
    if opts.big_vms:
        big = os.path.join(tempfile.mkdtemp(prefix="tarnstats-big-"), "big.json")
        with open(big, "w") as f:
            json.dump(big_host(opts.big_vms), f)
        with Exporter(opts.tool, big) as e:
            connection = http.client.HTTPConnection(e.address, timeout=30)
            start = time.monotonic()
            connection.request("GET", "/metrics", headers={"X-Prometheus-Scrape-Timeout-Seconds": "0.3"})
            response = connection.getresponse()
            took = time.monotonic() - start  # until the answer starts: the body streams on after it
            status, body = response.status, response.read().decode()
            connection.close()
            # The collection stops 0.075 s before the scraper's 0.3 s; the tolerance covers a
            # machine busy with other work between the deadline and the first byte.
            check(status == 200 and took < 0.3 + LOAD_TOLERANCE,
                  "a scrape with a 0.3 s timeout answered after %.3f s (status %d), tolerance %.1f s" % (took, status, LOAD_TOLERANCE))
            check(re.search(r'^tarnstats_scrape_collector_success\{collector="[^"]+"\} 0$', body, re.M),
                  "no collector is reported as failed although the collection outlasts the scrape's timeout")
            check(re.search(r'^tarnstats_scrape_collector_success\{collector="hostMemSetXhost"\} 1$', body, re.M)
                  and "\ntarnstats_host_memory_usage_bytes " in body, "host memory is missing under a tight timeout")
            status, body = get(e.address)
            check(status == 200 and "} 0\n" not in body.split("tarnstats_scrape_collector_success")[-1].split("# HELP")[0],
                  "without a timeout header every collector of the big host succeeds")


def refuse(address, count, threads=4):
    """`count` DELETE requests (405) on `threads` kept-alive connections."""
    def run(n):
        connection = http.client.HTTPConnection(address, timeout=30)
        for _ in range(n):
            connection.request("DELETE", "/metrics")
            connection.getresponse().read()
        connection.close()
    with concurrent.futures.ThreadPoolExecutor(max_workers=threads) as pool:
        list(pool.map(run, [count // threads] * threads))


def check_stalled_log(tool):
    """stderr a one-page pipe nobody reads (the library's trace fills it): 2,000 refusals, then
    scrapes are answered at once, lines are dropped and counted, and SIGTERM ends the exporter at once."""
    e = Exporter(tool, None, before=["-v"])
    fcntl.fcntl(e.process.stderr.fileno(), F_SETPIPE_SZ, 4096)
    start = time.monotonic()
    refuse(e.address, 2000)
    flood = time.monotonic() - start
    took, dropped = [], 0
    for _ in range(100):  # each scrape traces some 45 lines: the queue's 1024 overflow within 30
        start = time.monotonic()
        status, body = get(e.address, timeout=10)
        took.append(time.monotonic() - start)
        dropped = counter(body, "tarnstats_exporter_log_lines_dropped_total")
        if status != 200 or dropped > 0:
            break
    check(status == 200 and max(took) < STALL_LIMIT,
          "with the log stalled a scrape took %.3f s (status %d), limit %.1f s" % (max(took), status, STALL_LIMIT))
    check(dropped > 0, "with the log stalled no line was dropped (%d)" % dropped)
    ended = e.stop(STALL_LIMIT)
    print("stalled log: 2000 refusals in %.3f s; %d scrapes, the slowest %.3f s; %d lines dropped; "
          "SIGTERM to exit %.3f s" % (flood, len(took), max(took), dropped, ended))


def check_refusal_flood(tool):
    """2,000 refusals of one kind write one line and a summary a second, and the summaries count
    the rest (JSON numbers: check_serving)."""
    e = Exporter(tool)
    lines = []
    reader = threading.Thread(target=lambda: lines.extend(l.decode() for l in e.process.stderr))
    reader.start()
    start = time.monotonic()
    refuse(e.address, 2000)
    flood = time.monotonic() - start
    _, body = get(e.address)
    refused = re.search(r'^tarnstats_exporter_refused_requests_total\{code="405",reason="method_not_allowed"\} (\d+)$',
                        body, re.M)
    check(refused and int(refused.group(1)) == 2000, "refused requests counted: %s" % (refused and refused.group(0)))
    e.stop()
    reader.join(timeout=10)
    written = [l for l in lines if 'msg="request refused" code=405 ' in l and "reason=method_not_allowed" in l]
    summed = [int(m.group(1)) for m in (re.search(r'msg="\d+ more refused with 405 in the last [0-9.]+ s" code=405 '
                                                  r'reason=method_not_allowed count=(\d+)$', l) for l in lines) if m]
    check(len(written) + len(summed) <= 36 and len(written) + sum(summed) == 2000,
          "2000 refusals: %d lines and %d summaries counting %d" % (len(written), len(summed), sum(summed)))
    print("refusal flood: 2000 refusals in %.3f s wrote %d lines and %d summaries" % (flood, len(written), len(summed)))


def mode_tls(opts):
    work = tempfile.mkdtemp(prefix="tarnstats-tls-")
    cert, key = os.path.join(work, "server.crt"), os.path.join(work, "server.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, capture_output=True, timeout=60)
    with open(os.path.join(work, "web.yml"), "w") as f:
        f.write("tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
                "basic_auth_users:\n  prometheus: %s\n" % crypt.crypt("s3cret", crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=16)))
    context = ssl.create_default_context(cafile=cert)
    with Exporter(opts.tool, None, ["--web-config", os.path.join(work, "web.yml")]) as e:
        check(e.scheme == "https", "the exporter does not say https")
        cases = [("right", "prometheus:s3cret", 200), ("wrong", "prometheus:guess", 401), ("unknown", "nobody:s3cret", 401),
                 ("missing", None, 401)]
        for name, credentials, want in cases:
            headers = {"Authorization": "Basic " + base64.b64encode(credentials.encode()).decode()} if credentials else {}
            status, body = get(e.address, headers=headers, context=context, scheme="https")
            check(status == want, "%s password: %d, expected %d" % (name, status, want))
            check((status == 200) == ("tarnstats_vnic_throughput_bytes_per_second" in body),
                  "%s password: metrics %s" % (name, "missing" if status == 200 else "given away"))
        try:
            status, _ = get(e.address)
            check(False, "plain HTTP to the TLS port answered %d" % status)
        except (OSError, http.client.HTTPException):
            pass
        # A client sending its request a byte at a time holds one worker, not the others.
        slow = socket.create_connection(("127.0.0.1", e.port), timeout=10)
        slow_tls = context.wrap_socket(slow, server_hostname="127.0.0.1")
        request = b"GET /metrics HTTP/1.1\r\nHost: x\r\n"
        for byte in request[:10]:
            slow_tls.send(bytes([byte]))
            time.sleep(0.05)
        start = time.monotonic()
        right = {"Authorization": "Basic " + base64.b64encode(b"prometheus:s3cret").decode()}
        status, _ = get(e.address, headers=right, context=context, scheme="https")
        took = time.monotonic() - start
        check(status == 200 and took < 2, "a scrape beside a slow client took %.2f s (status %d)" % (took, status))
        slow_tls.settimeout(15)
        try:
            closed = slow_tls.recv(1) == b""
        except (OSError, ssl.SSLError):
            closed = True
        check(closed, "the server kept the slow client's connection")
        slow_tls.close()
        check_web_config_reload(e, work, cert)
    check_operator_metrics(opts.tool, work)


def openssl(*args):
    subprocess.run(["openssl"] + list(args), check=True, capture_output=True, timeout=60)


def make_cert(work, name, days=1, ca=None, san=None):
    """name.crt and name.key: self-signed (a CA) without `ca`, else signed by it for `san`."""
    crt, key = os.path.join(work, name + ".crt"), os.path.join(work, name + ".key")
    if ca is None:
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key,
                "-out", crt, "-days", str(days), "-subj", "/CN=" + name)
        return crt, key
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key, "-out", crt + ".csr",
            "-subj", "/CN=" + name)
    with open(crt + ".ext", "w") as f:
        f.write("subjectAltName=%s\nextendedKeyUsage=clientAuth\n" % san)
    openssl("x509", "-req", "-in", crt + ".csr", "-CA", ca[0], "-CAkey", ca[1], "-CAcreateserial", "-out", crt,
            "-days", str(days), "-extfile", crt + ".ext")
    return crt, key


def not_after(crt):
    end = subprocess.run(["openssl", "x509", "-noout", "-enddate", "-in", crt], check=True, capture_output=True,
                         text=True, timeout=60).stdout.strip().split("=", 1)[1]
    return ssl.cert_time_to_seconds(end)


def client(cert=None, maximum=None):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
    if cert:
        context.load_cert_chain(*cert)
    if maximum:
        context.maximum_version = maximum
    return context


def sample(body, name):
    m = re.search(r"^%s (\S+)$" % re.escape(name), body, re.M)
    return float(m.group(1)) if m else None


def check_operator_metrics(tool, work):
    """Client certificates checked against a CA and allowed SANs, TLS 1.3 only: each kind of failed
    handshake counts under its reason; a rotated certificate changes the expiry; a broken web config
    sets the reload gauge to 0 and a mended one back to 1."""
    ca = make_cert(work, "ca", days=30)
    foreign = make_cert(work, "foreign", days=30)
    good = make_cert(work, "scraper", ca=ca, san="DNS:prometheus")
    cases = [("unknown_ca", client(make_cert(work, "stranger", ca=foreign, san="DNS:prometheus"))),
             ("san_not_allowed", client(make_cert(work, "intruder", ca=ca, san="DNS:intruder"))),
             ("no_certificate", client()), ("protocol_version", client(good, ssl.TLSVersion.TLSv1_2))]
    server = make_cert(work, "served", days=3)
    web = os.path.join(work, "client-ca.yml")
    config = ("tls_server_config:\n  cert_file: served.crt\n  key_file: served.key\n  min_version: TLS13\n"
              "  client_auth_type: RequireAndVerifyClientCert\n  client_ca_file: ca.crt\n"
              "  client_allowed_sans: [prometheus]\n")
    with open(web, "w") as f:
        f.write(config)
    with Exporter(tool, None, ["--web-config", web]) as e:
        scrape = lambda: get(e.address, context=client(good), scheme="https")[1]
        body = scrape()
        check(sample(body, "tarnstats_exporter_tls_certificate_expiry_timestamp_seconds") == not_after(server[0]),
              "the certificate's expiry is not served.crt's")
        before = sample(body, "tarnstats_exporter_web_config_last_reload_success_timestamp_seconds")
        for reason, context in cases:
            try:
                get(e.address, context=context, scheme="https")
            except (OSError, http.client.HTTPException):
                pass
        body = scrape()
        for reason, _ in cases:
            name = 'tarnstats_exporter_tls_handshake_failures_total{reason="%s"}' % reason
            check(sample(body, name) == 1, "%s: %s after one such client" % (name, sample(body, name)))
        for name, text in [("served.crt.new", None), ("web", "tls_server_config: [\n"), ("web", config)]:
            if text is None:  # a new certificate for another day count, moved in as the new files
                rotated = make_cert(work, "rotated", days=9)
                os.replace(rotated[1], server[1])
                os.replace(rotated[0], server[0])
            else:
                with open(web + ".new", "w") as f:
                    f.write(text)
                os.replace(web + ".new", web)
            try:
                body = scrape()
            except (OSError, http.client.HTTPException):
                body = ""
            ok = sample(body, "tarnstats_exporter_web_config_last_reload_successful")
            when = sample(body, "tarnstats_exporter_web_config_last_reload_success_timestamp_seconds")
            expiry = sample(body, "tarnstats_exporter_tls_certificate_expiry_timestamp_seconds")
            broken = text == "tls_server_config: [\n"
            check(ok == (0 if broken else 1) and (when == before) == broken and when >= before,
                  "after %s: reload successful %s at %s (before %s)" % ("a broken file" if broken else name, ok, when, before))
            check(expiry == not_after(server[0]), "after %s the expiry is %s, not the served certificate's" % (name, expiry))
            before = when


def fetch(e, password, context):
    """(status, response headers) of one scrape."""
    connection = http.client.HTTPSConnection("127.0.0.1", e.port, timeout=30, context=context)
    try:
        credentials = base64.b64encode(b"prometheus:" + password.encode()).decode()
        connection.request("GET", "/metrics", headers={"Authorization": "Basic " + credentials})
        response = connection.getresponse()
        response.read()
        return response.status, dict(response.getheaders())
    finally:
        connection.close()


def check_web_config_reload(e, work, cert):
    """A rotated password and an added header reach the next request; SIGHUP with a broken file
    keeps the last good config and the process. (Certificate rotation: WebConfigTest.cpp.)"""
    context = ssl.create_default_context(cafile=cert)

    def replace(path, text):
        with open(path + ".new", "w") as f:
            f.write(text)
        os.replace(path + ".new", path)

    web = os.path.join(work, "web.yml")
    replace(web, "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
                 "http_server_config:\n  headers:\n    X-Content-Type-Options: nosniff\n"
                 "basic_auth_users:\n  prometheus: %s\n" % crypt.crypt("n3w", crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=16)))
    status, headers = fetch(e, "n3w", context)
    check(status == 200 and headers.get("X-Content-Type-Options") == "nosniff",
          "the rotated password or the added header is not used: %d %s" % (status, headers))
    check(fetch(e, "s3cret", context)[0] == 401, "the old password still passes after a rotation")
    replace(web, "tls_server_config: [\n")
    e.process.send_signal(signal.SIGHUP)
    time.sleep(0.5)
    if not check(e.process.poll() is None, "SIGHUP ended the exporter (status %s)" % e.process.poll()):
        return
    check(fetch(e, "n3w", context)[0] == 200, "a broken file replaced the last good config")
    e.stop()
    log = e.process.stderr.read().decode()
    kept = [line for line in log.splitlines() if "keeping the last good web config" in line]
    check(len(kept) == 1 and "web.yml" in kept[0] and " level=warn " in kept[0],
          "a broken file is not logged once at warn but %d times: %s" % (len(kept), log))
    # logfmt lines for the refusals, or summed up: the wrong, unknown and missing passwords, the old
    # one after the rotation, plain HTTP to the TLS port; never a password or an Authorization value.
    lines = log.splitlines()
    check(all(re.match(r'ts=\S+ level=(debug|info|warn|error) msg=', l) for l in lines), "a log line is not logfmt: %s" % log)
    refused = sum('msg="request refused" code=401 method=GET path=/metrics ' in l for l in lines)
    summed = sum(int(m.group(1)) for m in re.finditer(r' msg="\d+ more refused with 401 in the last [0-9.]+ s" code=401 '
                                                      r'reason=unauthorized count=(\d+)$', log, re.M))
    check(refused >= 1 and refused + summed >= 4, "fewer than four 401s logged (%d lines, %d summed): %s" % (refused, summed, log))
    check(any('msg="TLS handshake failed"' in l for l in lines), "no line for a failed TLS handshake: %s" % log)
    secrets = ["s3cret", "guess", "n3w"] + [base64.b64encode(b"prometheus:" + p).decode() for p in (b"s3cret", b"guess", b"n3w")]
    check(not any(secret in log for secret in secrets), "a password or an Authorization value was logged: %s" % log)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--table", required=True)
    parser.add_argument("--promtool")
    parser.add_argument("--prometheus")
    parser.add_argument("--host", action="append", default=[])
    parser.add_argument("--mismatch-host", help="a host file whose node hashes differ in two nodes")
    parser.add_argument("--big-vms", type=int, default=0)
    parser.add_argument("--rss", action="store_true", help="check that resident memory stays flat")
    parser.add_argument("--family", action="append", default=[])
    parser.add_argument("mode", choices=["prometheus", "load", "tls"])
    opts = parser.parse_args()
    {"prometheus": mode_prometheus, "load": mode_load, "tls": mode_tls}[opts.mode](opts)
    for f in FAILURES:
        print("FAIL: " + f)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
