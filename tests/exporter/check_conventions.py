#!/usr/bin/env python3
"""The conventions `tarnstats serve` keeps with the exporters operators know, run by CTest: the
collector registry as flags, help, docs and collect[] see it; refused flags; repeated listen
addresses; systemd's socket activation; OpenMetrics by Accept, read by an independent parser
(python3-prometheus-client). Every server listens on 127.0.0.1 only and is stopped by SIGTERM.

    check_conventions.py --tool TARNSTATS --docs docs/exporter.md

Exit status 0 when every check passes; otherwise the failures are printed and the status is 1.
"""

import argparse
import http.client
import os
import re
import signal
import socket
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_exporter import Exporter, check, finish, get  # noqa: E402

from prometheus_client.openmetrics.parser import text_string_to_metric_families  # noqa: E402

SUCCESS = re.compile(r'^tarnstats_scrape_collector_success\{collector="([^"]+)"\}', re.M)
OPEN_METRICS = "application/openmetrics-text; version=1.0.0; charset=utf-8"


def registry(tool):
    """[(name, default, help)] of every collector, as `serve --help` lists them."""
    text = subprocess.run([tool, "serve", "--help"], capture_output=True, text=True, timeout=60).stdout
    return re.findall(r"--collector\.(\w+)\s+Run \1 \(default ([^)]*)\): ([^\n]*)", text)


def check_docs(tool, docs):
    listed = registry(tool)
    with open(docs, encoding="utf-8") as f:
        rows = re.findall(r"^\| `(\w+)` \| (on[^|]*|off[^|]*) \| (.*) \|$", f.read(), re.M)
    check(len(listed) > 30 and rows == listed,
          "docs/exporter.md's collector table differs from serve --help:\n  %s\n  %s" % (rows, listed))
    return [name for name, _, _ in listed]


def check_refusals(tool, names):
    """A bad collector flag, listening choice or flag value, a taken port: status 2, one line, before serving."""
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        cases = [(["--collector.nowhere"], "valid names: " + ", ".join(names)),
                 (["--no-collector.nowhere"], 'unknown collector "nowhere" in --no-collector.nowhere'),
                 (["--web.systemd-socket"], "LISTEN_PID and LISTEN_FDS are not set"),
                 (["--web.systemd-socket", "--listen", "127.0.0.1:0"], "leave out --web.listen-address"),
                 (["--listen", "127.0.0.1:%d" % taken.getsockname()[1]], "Address already in use"),
                 (["--log.format", "xml"], "--log.format xml"), (["--web.telemetry-path", "metrics"], "--web.telemetry-path metrics")]
        for args, want in cases:
            refused = subprocess.run([tool, "serve"] + args, capture_output=True, text=True, timeout=30,
                                     env=dict(os.environ, LISTEN_PID="", LISTEN_FDS=""))
            check(refused.returncode == 2 and want in refused.stderr and refused.stderr.count("\n") == 1,
                  "serve %s: exit %d, %r" % (" ".join(args), refused.returncode, refused.stderr))


def check_selection(tool, names):
    """What each selection serves: host collectors by tarnstats_scrape_collector_success, the
    exporter's own by their families."""
    host, own = names[:names.index("vm_info")], names[names.index("vm_info"):]
    own_family = {"vm_info": "tarnstats_vm_info", "scrape": "tarnstats_scrape_collector_success", "schema": "tarnstats_schema_compatible",
                  "requests": "tarnstats_exporter_requests_total", "exporter": "tarnstats_exporter_log_lines_dropped_total",
                  "process": "process_cpu_seconds_total",
                  "build": "tarnstats_build_info"}
    cases = [([], host, own),
             (["--collector.disable-defaults", "--collector.hostMemSetXhost", "--collector.scrape"],
              ["hostMemSetXhost"], ["scrape"]),
             (["--no-collector.vm_info"], host, own[1:]),
             (["--no-collector.hostMemSetXhost", "--collector.hostMemSetXhost"], host, own),
             (["--collector.hostMemSetXhost", "--no-collector.hostMemSetXhost", "--no-collector.process"],
              [n for n in host if n != "hostMemSetXhost"], [n for n in own if n != "process"]),
             (["--web.disable-exporter-metrics"], host, ["vm_info", "scrape", "schema"]),
             (["--web.disable-exporter-metrics", "--collector.build"], host, ["vm_info", "scrape", "schema", "build"])]
    for args, want_host, want_own in cases:
        with Exporter(tool, extra=args) as e:
            body = get(e.address).body
            got_own = [n for n in own if re.search(r"^%s[ {]" % own_family[n], body, re.M)]
            check(SUCCESS.findall(body) == want_host and got_own == want_own,
                  "serve %s: host collectors %s, own %s" % (" ".join(args), SUCCESS.findall(body), got_own))
    with Exporter(tool, extra=["--collector.disable-defaults"]) as empty:
        check(len(empty.early) == 1 and 'level=warn msg="no collector is enabled' in empty.early[0] and
              get(empty.address).body == "", "an empty selection logged %r" % empty.early)
    check_collect(tool, host)


def check_collect(tool, host):
    """collect[], raw or encoded, and collect= take what is enabled of the host collectors."""
    with Exporter(tool, extra=["--no-collector." + host[1]]) as e:
        for query, status, want in [("collect[]=%s&collect=%s" % (host[0], host[2]), 200, [host[0], host[2]]),
                                    ("collect%%5B%%5D=%s" % host[3], 200, [host[3]]),
                                    ("collect[]=%s" % host[1], 400, []),  # switched off
                                    ("collect[]=process", 400, []),       # not a host collector
                                    ("collect[]=nowhere", 400, [])]:
            got_status, body, _ = get(e.address, "/metrics?" + query)
            check(got_status == status and SUCCESS.findall(body) == want,
                  "%s: %d, collectors %s" % (query, got_status, SUCCESS.findall(body)))


def check_listening(tool):
    """Two --web.listen-address both served; a socket handed down as systemd does."""
    with Exporter(tool, extra=["--listen", "127.0.0.1:0"]) as e:
        second = re.search(r'listening on http://(127\.0\.0\.1:\d+)"', e.process.stderr.readline().decode())
        check(second and second.group(1) != e.address and get(second.group(1), "/-/healthy")[0] == 200,
              "the second listen address is not served: %s" % second)
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen()
        fd = listener.fileno()
        address = "127.0.0.1:%d" % listener.getsockname()[1]
        # The shell's pid is the exporter's once it execs: LISTEN_PID names the process itself.
        process = subprocess.Popen(["sh", "-c", 'LISTEN_PID=$$ LISTEN_FDS=1 exec "$0" "$@"', tool, "serve",
                                    "--web.systemd-socket"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   close_fds=False, preexec_fn=lambda: os.dup2(fd, 3) if fd != 3 else os.set_inheritable(3, True))
        try:
            line = process.stderr.readline().decode()
            check(address in line and get(address)[0] == 200, "with systemd's socket: %r" % line)
        finally:
            process.send_signal(signal.SIGTERM)
            check(process.wait(timeout=10) == 0, "the exporter on systemd's socket did not end with 0")


def check_open_metrics(tool):
    accept = "application/openmetrics-text;version=1.0.0,text/plain;version=0.0.4;q=0.5,*/*;q=0.1"
    # The choice by q-values: ExporterTest's OpenMetrics.NegotiatedByTheAcceptHeadersQualities.
    with Exporter(tool) as e:
        connection = http.client.HTTPConnection(e.address, timeout=30)  # kept alive from one scrape to the next
        for header, want in [("text/plain", "text/plain; version=0.0.4; charset=utf-8"), (accept, OPEN_METRICS)]:
            connection.request("GET", "/metrics", headers={"Accept": header})
            response = connection.getresponse()
            body = response.read().decode()
            check(response.getheader("Content-Type") == want, "Accept %s got %s" % (header, response.getheader("Content-Type")))
        connection.close()
    try:
        families = {f.name: f for f in text_string_to_metric_families(body)}
    except ValueError as error:
        return check(False, "the OpenMetrics answer does not parse: %s" % error)
    requests = families.get("tarnstats_exporter_requests")
    check(requests is not None and requests.type == "counter" and
          all(s.name == "tarnstats_exporter_requests_total" for s in requests.samples),
          "the requests counter is not a family without _total with samples with it")
    check(families.get("tarnstats_vdisk_latency_seconds") is not None and
          families["tarnstats_vdisk_latency_seconds"].unit == "seconds", "tarnstats_vdisk_latency_seconds has no unit")
    check(len(families) > 60 and body.endswith("# EOF\n"), "%d families; end %r" % (len(families), body[-20:]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--docs", required=True)
    opts = parser.parse_args()
    names = check_docs(opts.tool, opts.docs)
    check_refusals(opts.tool, names)
    check_selection(opts.tool, names)
    check_listening(opts.tool)
    check_open_metrics(opts.tool)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
