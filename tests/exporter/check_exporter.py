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
The other e2e scripts of this folder take their helpers from here.
"""

import argparse
import base64
import collections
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


def finish():
    """Prints the failures; the exit status."""
    for f in FAILURES:
        print("FAIL: " + f)
    return 1 if FAILURES else 0


def write(path, text):
    """`text` into `path` by a rename, as a rotation leaves a file; returns `path`."""
    with open(path + ".new", "w") as f:
        f.write(text)
    os.replace(path + ".new", path)
    return path


class Exporter:
    """`tarnstats serve` on `listen` (127.0.0.1) with a port of its choosing; `early` holds the lines
    it logged before the first `listening` line, `listening` that line."""

    def __init__(self, tool, host=None, extra=(), before=(), listen="127.0.0.1:0"):
        args = [tool] + (["--host", host] if host else []) + list(before) + ["serve", "--listen", listen] + list(extra)
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        m, self.early = None, []
        for _ in range(50):  # warnings (about the host file, the collectors) may come first
            self.listening = self.process.stderr.readline().decode()
            m = re.search(r'listening on (https?)://(127\.0\.0\.1|\[::1\]):(\d+)"', self.listening)
            if m or not self.listening:
                break
            self.early.append(self.listening)
        if not m:
            self.process.kill()
            raise RuntimeError("exporter did not start: %r" % self.early[-3:])
        self.scheme, self.port = m.group(1), int(m.group(3))
        self.address = "%s:%d" % (m.group(2), self.port)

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

    def rest(self):
        """What it logged after `listening` (REQUIRES: stopped)."""
        return self.process.stderr.read().decode()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


Reply = collections.namedtuple("Reply", "status body headers")


def get(address, path="/metrics", headers=None, timeout=30, context=None, method="GET"):
    """One request on a connection of its own, over TLS with `context`."""
    host, port = address.rsplit(":", 1)
    connection = (http.client.HTTPSConnection(host, int(port), timeout=timeout, context=context) if context
                  else http.client.HTTPConnection(address, timeout=timeout))
    try:
        connection.request(method, path, headers=headers or {})
        response = connection.getresponse()
        return Reply(response.status, response.read().decode("utf-8", "replace"), response.headers)
    finally:
        connection.close()


def basic(credentials):
    return {"Authorization": "Basic " + base64.b64encode(credentials.encode()).decode()}


def bcrypt(password):
    return crypt.crypt(password, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=16))


def sample(body, name):
    """The value of the sample `name` (with its labels) in `body`, None without one."""
    m = re.search(r"^%s (\S+)$" % re.escape(name), body, re.M)
    return float(m.group(1)) if m else None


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


def start_prometheus(binary, work, name="prometheus", args=None):
    """A Prometheus server on 127.0.0.1 with `work`/`name`.yml and its log there, its data there
    too unless `args` say where; returns it and its port."""
    port = free_port()
    args = ["--storage.tsdb.path", os.path.join(work, name + "-data")] if args is None else args
    server = subprocess.Popen([binary, "--config.file", os.path.join(work, name + ".yml"), "--web.listen-address",
                               "127.0.0.1:%d" % port] + args,
                              stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, name + ".log"), "w"))
    return server, port


def wait_for(port, expression, count, seconds=90):
    """The results of `expression` once there are `count` of them, else (a failure) those at `seconds`."""
    deadline, results = time.monotonic() + seconds, []
    while time.monotonic() < deadline:
        try:
            results = query(port, expression)
        except OSError:
            results = []
        if len(results) >= count:
            return results
        time.sleep(0.5)
    check(False, "%d of %d series of %s within %d s" % (len(results), count, expression, seconds))
    return results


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
            status, body, _ = get(e.address)
            check(status == 200, "%s answered %d" % (where, status))
            check("\ntarnstats_schema_compatible 1\n" in body, "%s: the schema check is not 1" % where)
            promtool_clean(opts.promtool, body, where)
            served = exposition(body, table)
            for family in table:
                same_series(served.get(family, {}), expected[h].get(family, {}), "%s %s" % (where, family))
        if opts.mismatch_host:
            with Exporter(opts.tool, opts.mismatch_host) as e:
                body = get(e.address).body
                check("\ntarnstats_schema_compatible 0\n" in body and "\ntarnstats_schema_mismatched_nodes 2\n" in body,
                      "a host with a changed and a missing node hash is not reported as incompatible")
        targets = write(os.path.join(work, "targets.json"),
                        json.dumps([{"targets": [e.address for e in exporters], "labels": {"fleet": "test"}}]))
        write(os.path.join(work, "prometheus.yml"),
              "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\nscrape_configs:\n  - job_name: tarnstats\n"
              "    file_sd_configs:\n      - files: ['%s']\n        refresh_interval: 1s\n" % targets)
        server, port = start_prometheus(opts.prometheus, work)
        if len(wait_for(port, 'up{job="tarnstats"} == 1', len(exporters))) < len(exporters):
            return
        for family in opts.family:
            for e, h in zip(exporters, hosts):
                got = {tuple(r["metric"].get(l, "") for l in table[family]["labels"]): decimal.Decimal(r["value"][1])
                       for r in query(port, '%s{instance="%s"}' % (family, e.address))}
                same_series(got, expected[h][family], "Prometheus' %s of %s" % (family, h or "the sample host"))
        # Joins on tarnstats_vm_info by world and world group id: check_dashboard.py's VM panels.
    finally:
        stop_prometheus(server)
        for e in exporters:
            e.stop()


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
    """The process and build families; on IPv6 loopback, another telemetry path and JSON log lines.
    (Methods: HttpServerTest; flags and collect[]: check_conventions.py.)"""
    body = get(e.address).body
    for family in ["process_cpu_seconds_total", "process_resident_memory_bytes", "process_open_fds", "process_max_fds",
                   "process_start_time_seconds", 'tarnstats_exporter_requests_total{handler="/-/ready",code="503"}']:
        check(re.search(r"^%s [0-9.e+]+$" % re.escape(family), body, re.M), "no %s sample" % family)
    check(re.search(r'^tarnstats_build_info\{version="[^"]+",revision="[^"]+",branch="[^"]+",compiler="[^"]+"\} 1$',
                    body, re.M), "tarnstats_build_info lacks version, revision, branch or compiler")
    if not socket.has_ipv6:
        return
    with Exporter(tool, listen="[::1]:0", extra=["--log.format", "json", "--web.telemetry-path", "/x/m"]) as v6:
        check(json.loads(v6.listening)["level"] == "info", "the listening line is %r" % v6.listening)
        # Another telemetry path: the metrics are there, the landing page links it, /metrics is 404.
        status, body, _ = get(v6.address, "/x/m")
        check(status == 200 and "tarnstats_build_info{" in body, "the telemetry path /x/m on [::1] answered %d" % status)
        check('href="x/m"' in get(v6.address, "/").body, "the landing page does not link the telemetry path")
        check(get(v6.address, "/metrics").status == 404, "/metrics answers beside another telemetry path")
        get(v6.address, "/x/m", headers={"Authorization": "Basic c2VjcmV0"}, method="DELETE")
    refused = [json.loads(l) for l in v6.rest().splitlines()]
    check([(r["msg"], r["code"], r["method"], r["path"]) for r in refused] == [("request refused", 405, "DELETE", "/x/m")]
          and "c2VjcmV0" not in str(refused), "the refused request was logged as %s" % refused)


def mode_load(opts):
    with Exporter(opts.tool, opts.host[0] if opts.host else None, ["--max-requests", "2"]) as e:
        statuses = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=16) as pool:
            for status, body, _ in pool.map(lambda _: get(e.address), range(400)):
                statuses.append(status)
                check(status == 503 or (status == 200 and body.endswith("\n") and
                                        "tarnstats_build_info{" in body.splitlines()[-1]),
                      "a concurrent scrape got %d with %d bytes" % (status, len(body)))
        answered = statuses.count(200) + 1
        collections = sample(get(e.address).body, "tarnstats_exporter_collections_total") or 0
        check(503 in statuses, "16 concurrent scrapers never met the limit of 2 in flight")
        check(0 < collections < answered, "%d collections for %d answered scrapes: none shared" % (collections, answered))
        check_serving(opts.tool, e)
        if opts.rss:
            for _ in range(100 - len(statuses) % 100):
                get(e.address)
            before = e.rss_kib()
            for _ in range(1900):
                status = get(e.address).status
                if not check(status == 200, "a lone scrape got %d" % status):
                    break
            after = e.rss_kib()
            check(after - before <= max(1024, before // 20),
                  "resident memory grew from %d KiB to %d KiB over 1900 scrapes" % (before, after))
    check_stalled_log(opts.tool)
    check_refusal_flood(opts.tool)
    if opts.big_vms:
        # A 0.3 s timeout header: answered in time, some collector failed; without it all succeed.
        # (Host-wide collectors run past the deadline: ExporterTest's SharedCollection.)
        big = write(os.path.join(tempfile.mkdtemp(prefix="tarnstats-big-"), "big.json"), json.dumps(big_host(opts.big_vms)))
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
            status, body, _ = get(e.address)
            check(status == 200 and "} 0\n" not in body.split("tarnstats_scrape_collector_success")[-1].split("# HELP")[0],
                  "without a timeout header every collector of the big host succeeds")


def refuse(address, count, threads=4):
    """`count` DELETE requests (405) on `threads` kept-alive connections; the seconds they took."""
    def run(n):
        connection = http.client.HTTPConnection(address, timeout=30)
        for _ in range(n):
            connection.request("DELETE", "/metrics")
            connection.getresponse().read()
        connection.close()
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=threads) as pool:
        list(pool.map(run, [count // threads] * threads))
    return time.monotonic() - start


def check_stalled_log(tool):
    """stderr a one-page pipe nobody reads (the library's trace fills it): 2,000 refusals, then
    scrapes are answered at once, lines are dropped and counted, and SIGTERM ends the exporter at once."""
    e = Exporter(tool, None, before=["-v"])
    fcntl.fcntl(e.process.stderr.fileno(), F_SETPIPE_SZ, 4096)
    flood = refuse(e.address, 2000)
    took, dropped = [], 0
    for _ in range(100):  # each scrape traces some 45 lines: the queue's 1024 overflow within 30
        start = time.monotonic()
        status, body, _ = get(e.address, timeout=10)
        took.append(time.monotonic() - start)
        dropped = sample(body, "tarnstats_exporter_log_lines_dropped_total") or 0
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
    flood = refuse(e.address, 2000)
    name = 'tarnstats_exporter_refused_requests_total{code="405",reason="method_not_allowed"}'
    check(sample(get(e.address).body, name) == 2000, "%s is not 2000" % name)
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
    cert = make_cert(work, "server", san="IP:127.0.0.1", kind=("rsa:2048",))[0]  # an RSA key; the others are P-256
    web = write(os.path.join(work, "web.yml"), "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
                "basic_auth_users:\n  prometheus: %s\n" % bcrypt("s3cret"))
    context = ssl.create_default_context(cafile=cert)
    with Exporter(opts.tool, None, ["--web-config", web]) as e:
        check(e.scheme == "https", "the exporter does not say https")
        for credentials, want in [("prometheus:s3cret", 200), ("prometheus:guess", 401), ("nobody:s3cret", 401), (None, 401)]:
            status, body, _ = get(e.address, headers=basic(credentials) if credentials else {}, context=context)
            check(status == want, "%s: %d, expected %d" % (credentials, status, want))
            check((status == 200) == ("tarnstats_vnic_throughput_bytes_per_second" in body),
                  "%s: metrics %s" % (credentials, "missing" if status == 200 else "given away"))
        try:
            check(False, "plain HTTP to the TLS port answered %d" % get(e.address).status)
        except (OSError, http.client.HTTPException):
            pass
        # A client sending its request a byte at a time is let go within the exporter's read timeout.
        # (That it holds up no other client: HttpServerTest's HttpServerAttack, plain and TLS.)
        slow = context.wrap_socket(socket.create_connection(("127.0.0.1", e.port), timeout=15), server_hostname="127.0.0.1")
        for byte in b"GET /metri":
            slow.send(bytes([byte]))
            time.sleep(0.05)
        try:
            closed = slow.recv(1) == b""
        except (OSError, ssl.SSLError):
            closed = True
        check(closed, "the server kept the slow client's connection")
        slow.close()
        check_web_config_reload(e, web, context)
    check_operator_metrics(opts.tool, work)


def openssl(*args):
    subprocess.run(["openssl"] + list(args), check=True, capture_output=True, timeout=60)


def make_cert(work, name, days=1, ca=None, san=None, kind=("ec", "-pkeyopt", "ec_paramgen_curve:P-256")):
    """name.crt and name.key (a P-256 key, or `kind`): self-signed (a CA) without `ca`, else signed by it for `san`."""
    crt, key = os.path.join(work, name + ".crt"), os.path.join(work, name + ".key")
    if ca is None:
        openssl("req", "-x509", "-newkey", *kind, "-nodes", "-keyout", key,
                "-out", crt, "-days", str(days), "-subj", "/CN=" + name, *(["-addext", "subjectAltName=" + san] if san else []))
        return crt, key
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key, "-out", crt + ".csr",
            "-subj", "/CN=" + name)
    write(crt + ".ext", "subjectAltName=%s\nextendedKeyUsage=clientAuth\n" % san)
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


def check_operator_metrics(tool, work):
    """Client certificates checked against a CA and allowed SANs, TLS 1.3 only: each kind of failed
    handshake counts under its reason; a rotated certificate changes the expiry; a broken web config
    (and SIGHUP) sets the reload gauge to 0, keeps the last good one, is logged once at warn; a
    mended one sets the gauge back to 1."""
    ca = make_cert(work, "ca", days=30)
    foreign = make_cert(work, "foreign", days=30)
    good = make_cert(work, "scraper", ca=ca, san="DNS:prometheus")
    cases = [("unknown_ca", client(make_cert(work, "stranger", ca=foreign, san="DNS:prometheus"))),
             ("san_not_allowed", client(make_cert(work, "intruder", ca=ca, san="DNS:intruder"))),
             ("no_certificate", client()), ("protocol_version", client(good, ssl.TLSVersion.TLSv1_2))]
    server = make_cert(work, "served", days=3)
    config = ("tls_server_config:\n  cert_file: served.crt\n  key_file: served.key\n  min_version: TLS13\n"
              "  client_auth_type: RequireAndVerifyClientCert\n  client_ca_file: ca.crt\n"
              "  client_allowed_sans: [prometheus]\n")
    web = write(os.path.join(work, "client-ca.yml"), config)
    broken = "tls_server_config: [\n"
    with Exporter(tool, None, ["--web-config", web]) as e:
        scrape = lambda: get(e.address, context=client(good)).body
        body = scrape()
        check(sample(body, "tarnstats_exporter_tls_certificate_expiry_timestamp_seconds") == not_after(server[0]),
              "the certificate's expiry is not served.crt's")
        before = sample(body, "tarnstats_exporter_web_config_last_reload_success_timestamp_seconds")
        for reason, context in cases:
            try:
                get(e.address, context=context)
            except (OSError, http.client.HTTPException):
                pass
        body = scrape()
        for reason, _ in cases:
            name = 'tarnstats_exporter_tls_handshake_failures_total{reason="%s"}' % reason
            check(sample(body, name) == 1, "%s: %s after one such client" % (name, sample(body, name)))
        for text in [None, broken, config]:
            if text is None:  # a new certificate for another day count, moved in as the new files
                rotated = make_cert(work, "rotated", days=9)
                os.replace(rotated[1], server[1])
                os.replace(rotated[0], server[0])
            else:
                write(web, text)
            if text == broken:  # SIGHUP reads it at once, and neither ends the exporter nor logs it twice
                e.process.send_signal(signal.SIGHUP)
                time.sleep(0.5)
            try:
                body = scrape()  # with the last good config kept, the same client scrapes as before
            except (OSError, http.client.HTTPException):
                body = ""
            ok = sample(body, "tarnstats_exporter_web_config_last_reload_successful")
            when = sample(body, "tarnstats_exporter_web_config_last_reload_success_timestamp_seconds")
            expiry = sample(body, "tarnstats_exporter_tls_certificate_expiry_timestamp_seconds")
            what = {None: "a rotated certificate", broken: "a broken file"}.get(text, "a mended file")
            check(ok == (0 if text == broken else 1) and (when == before) == (text == broken) and when >= before,
                  "after %s: reload successful %s at %s (before %s)" % (what, ok, when, before))
            check(expiry == not_after(server[0]), "after %s the expiry is %s, not the served certificate's" % (what, expiry))
            before = when
    kept = [line for line in e.rest().splitlines() if "keeping the last good web config" in line]
    check(len(kept) == 1 and "client-ca.yml" in kept[0] and " level=warn " in kept[0],
          "a broken file is not logged once at warn but %d times: %s" % (len(kept), kept))


def check_web_config_reload(e, web, context):
    """A rotated password and an added header reach the next request. The log: logfmt, the refusals
    (summed up), a failed handshake, never a password or an Authorization value."""
    write(web, "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
               "http_server_config:\n  headers:\n    X-Content-Type-Options: nosniff\n"
               "basic_auth_users:\n  prometheus: %s\n" % bcrypt("n3w"))
    status, _, headers = get(e.address, headers=basic("prometheus:n3w"), context=context)
    check(status == 200 and headers.get("X-Content-Type-Options") == "nosniff",
          "the rotated password or the added header is not used: %d %s" % (status, headers))
    check(get(e.address, headers=basic("prometheus:s3cret"), context=context).status == 401,
          "the old password still passes after a rotation")
    e.stop()
    log = e.rest()
    # logfmt lines for the refusals (their sums: check_refusal_flood), plain HTTP to the TLS port;
    # never a password or an Authorization value.
    lines = log.splitlines()
    check(all(re.match(r'ts=\S+ level=(debug|info|warn|error) msg=', l) for l in lines), "a log line is not logfmt: %s" % log)
    check(any('msg="request refused" code=401 method=GET path=/metrics ' in l for l in lines), "no 401 logged: %s" % log)
    check(any('msg="TLS handshake failed"' in l for l in lines), "no line for a failed TLS handshake: %s" % log)
    secrets = ["s3cret", "guess", "n3w"] + [basic("prometheus:" + p)["Authorization"][6:] for p in ("s3cret", "guess", "n3w")]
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
    return finish()


if __name__ == "__main__":
    sys.exit(main())
