"""The service as a fleet's operator watches it: build/tessarind in the namespace topology of
the headless tests, its journal priorities and log level, its metrics scraped by a real
Prometheus (Debian's) in the machine's namespace and queried for the loss, the metrics file
for node_exporter, and `tessarind status` with its exit codes."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from harness import Line  # noqa: E402
from headless_test import Daemon, expect, teardown, topology, write_config  # noqa: E402

METRICS_PORT = 9187      # inside the machine's namespace only: nothing else listens there
PROMETHEUS_PORT = 9090
SILENT = "10.77.0.99"    # on the line's network, answered by nobody: every ping to it is lost


def in_machine(line, code, timeout=20):
    """Runs Python in the machine's namespace; answers what it printed."""
    done = subprocess.run(["ip", "netns", "exec", line.machine.name, "/usr/bin/python3", "-c", code],
                          capture_output=True, text=True, timeout=timeout)
    expect(done.returncode == 0, f"in the namespace: {code}\n{done.stderr}")
    return done.stdout


def http(line, method, path, headers=None, port=METRICS_PORT):
    """(status, body) of one request from inside the machine's namespace."""
    code = (
        "import http.client, json, sys\n"
        f"c = http.client.HTTPConnection('127.0.0.1', {port}, timeout=5)\n"
        "try:\n"
        f"    c.request({method!r}, {path!r}, headers={headers or {}!r})\n"
        "    r = c.getresponse()\n"
        "    print(json.dumps([r.status, r.read().decode('utf-8', 'replace'), r.getheader('Content-Type')]))\n"
        "except (ConnectionError, http.client.HTTPException) as e:\n"
        "    print(json.dumps([0, type(e).__name__, None]))\n")
    return json.loads(in_machine(line, code))


def status(daemon):
    """`tessarind status` where the running copy keeps its state: the same private
    /run/tessarin, so it reads what the daemon wrote and sees its lock."""
    done = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                           harness.private_run_user(daemon.folder) + ' && exec "$@"', "sh",
                           daemon.executable, "status"],
                          capture_output=True, text=True, timeout=20, env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"})
    return done.returncode, done.stdout, done.stderr


def journal_levels():
    """Standard output is the journal's stream (JOURNAL_STREAM names it): every line carries
    its priority; by default nothing below info comes, with --log-level warning only the
    warnings and errors do, on a plain file too."""
    folder, namespace, line, server, dialer, stack = topology()
    daemon = Daemon(namespace, os.path.join(folder, "app"), dialer)
    quiet = Daemon(namespace, os.path.join(folder, "quiet"), dialer)
    ok = False
    try:
        # A wrong password: the upload fails, an error; a silent target: one warning once three
        # requests to it in a row went unanswered. Bursts every three seconds pick their
        # targets at random: the wait is for the warning itself.
        write_config(daemon, server, b"[PingIPListEntry ]=" + SILENT.encode() + b";0\r\n[PingInterval    ]=3000\r\n")
        with open(daemon.config, "rb") as f:
            config = f.read().replace(server.PASSWORD.encode(), b"wrong")
        with open(daemon.config, "wb") as f:
            f.write(config)
        # The file the output goes to is the "journal": its device and inode in the variable.
        open(daemon.output, "wb").close()
        info = os.stat(daemon.output)
        daemon.start(environment={"JOURNAL_STREAM": f"{info.st_dev}:{info.st_ino}"})
        stopped = f"<4>Ping target {SILENT} stopped answering"
        harness.wait_for("the silent target's warning", lambda: stopped in daemon.raw_lines(), timeout=90)
        lines = daemon.raw_lines()
        expect(all(t[:3] in ("<3>", "<4>", "<6>") for t in lines), f"a priority on each, none debug: {lines}")
        for wanted in ("<6>Internet Tessarin V2.0 started", "<6>Internetconnection found", "<6>IP :  " + Line.ISP,
                       f"<3>Upload of SERVER.TXT to {Line.ISP}:{server.PORT}: not arrived (530 "):
            expect(any(t.startswith(wanted) for t in lines), f"{wanted!r} in {lines}")
        expect(any(t.startswith("<6>Ping burst: ") and f"{SILENT} 0 replies" in t for t in lines),
               f"a lossy burst's tally is info: {lines}")
        expect([t for t in lines if t.startswith("<4>")] == [stopped], f"the one warning: {lines}")
        expect(not any("In: " in t or "ping " in t for t in lines), f"no traffic or ping lines: {lines}")
        expect(daemon.terminate() == 0, "SIGTERM ends it with 0")
        expect(daemon.raw_lines()[-1] == "<6>Internet Tessarin V2.0 stopped", f"the stop: {daemon.raw_lines()[-3:]}")

        # On a plain file, --log-level warning: no stamp of priority, only what matters.
        write_config(quiet, server, b"[PingIPListEntry ]=" + SILENT.encode() + b";0\r\n[PingInterval    ]=3000\r\n")
        quiet.start(arguments=["--log-level", "warning"])
        quiet.wait_for_line("the silent target", lambda t: t.startswith(f"Ping target {SILENT} stopped"), timeout=90)
        expect(quiet.terminate() == 0, "SIGTERM ends it with 0")
        texts = quiet.lines()
        expect(texts == [stopped[3:]], f"only the silent target, once: {texts}")
        ok = True
    finally:
        server.stop()
        teardown(folder, stack, not ok, daemon, quiet)


class Prometheus:
    """Debian's prometheus in the machine's namespace, on its loopback, scraping tessarind
    every second; its storage in the test's folder."""

    def __init__(self, line, folder):
        self.line = line
        config = os.path.join(folder, "prometheus.yml")
        with open(config, "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                    "scrape_configs:\n  - job_name: tessarind\n"
                    f"    static_configs:\n      - targets: ['127.0.0.1:{METRICS_PORT}']\n")
        self.log = open(os.path.join(folder, "prometheus.log"), "wb")
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", line.machine.name, "prometheus", f"--config.file={config}",
             f"--storage.tsdb.path={os.path.join(folder, 'tsdb')}",
             f"--web.listen-address=127.0.0.1:{PROMETHEUS_PORT}"],
            stdout=self.log, stderr=self.log)

    def query(self, expression):
        path = "/api/v1/query?query=" + __import__("urllib.parse").parse.quote(expression)
        code, body, _ = http(self.line, "GET", path, port=PROMETHEUS_PORT)
        if code != 200:
            return None
        answer = json.loads(body)
        return answer["data"]["result"] if answer.get("status") == "success" else None

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)
        self.log.close()


def prometheus_scrape():
    """--metrics on the machine's loopback: a real Prometheus scrapes it and answers the query
    for the loss per target; the server answers only GET /metrics, and a request too large
    for it is refused; --metrics-file holds the same text, readable by all."""
    if shutil.which("prometheus") is None or shutil.which("promtool") is None:
        print("SKIP: prometheus is missing (scripts/install-deps installs it)", flush=True)
        sys.exit(harness.SKIP)
    folder, namespace, line, server, dialer, stack = topology()
    daemon = Daemon(namespace, os.path.join(folder, "app"), dialer)
    prometheus = None
    ok = False
    try:
        # Bursts every three seconds, over both targets at random.
        write_config(daemon, server, b"[PingIPListEntry ]=" + SILENT.encode() + b";0\r\n[PingInterval    ]=3000\r\n")
        textfile = os.path.join(folder, "textfile", "tessarind.prom")
        os.makedirs(os.path.dirname(textfile))
        daemon.start(arguments=["--metrics", str(METRICS_PORT), "--metrics-file", textfile])
        daemon.wait_for_line("the server", lambda t: t == f"Metrics served on http://127.0.0.1:{METRICS_PORT}/metrics")
        prometheus = Prometheus(line, folder)

        lost = harness.wait_for("Prometheus' answer for the loss", lambda: prometheus.query(
            f'tessarin_pings_lost_total{{target="{SILENT}"}} > 0'), timeout=60)
        expect(lost[0]["metric"]["job"] == "tessarind", f"scraped by the job: {lost}")
        def loss_per_target():
            # Each target once it had a request: the target of each is drawn at random, and
            # one not yet pinged has no ratio (0 / 0).
            ratio = prometheus.query("sum by (target) (tessarin_pings_lost_total) / "
                                     "sum by (target) (tessarin_pings_sent_total > 0)")
            found = {r["metric"]["target"]: float(r["value"][1]) for r in ratio or []}
            return found if SILENT in found and Line.ISP in found else None
        by_target = harness.wait_for("the loss ratio of both targets", loss_per_target, timeout=60)
        expect(by_target.get(SILENT) == 1.0 and by_target.get(Line.ISP) == 0.0, f"the loss per target: {by_target}")
        up = harness.wait_for("connected and uploaded", lambda: prometheus.query(
            'tessarin_connected == 1 and on() tessarin_uploads_total{outcome="done"} > 0'), timeout=30)
        expect(up, "connected with an upload done")
        address = prometheus.query("tessarin_internet_address_info")
        expect(address and address[0]["metric"]["address"] == Line.ISP, f"the address: {address}")

        # Only GET /metrics; a request head beyond the server's bound is refused.
        status_code, body, content_type = http(line, "GET", "/metrics")
        expect(status_code == 200 and content_type.startswith("text/plain; version=0.0.4"), f"{status_code} {content_type}")
        expect("tessarin_received_bytes_total " in body, "the text")
        expect(http(line, "POST", "/metrics")[0] == 405, "POST refused")
        expect(http(line, "HEAD", "/metrics")[0] == 405, "HEAD refused")
        expect(http(line, "GET", "/")[0] == 404, "another path refused")
        refused = http(line, "GET", "/metrics", headers={"X-Filler": "x" * 65536})[0]
        expect(refused in (0, 413, 431), f"a huge request refused: {refused}")
        expect(http(line, "GET", "/metrics")[0] == 200, "still serving after it")

        # The textfile: there within the first minute, whole, for every reader.
        harness.wait_for("the metrics file", lambda: os.path.exists(textfile), timeout=70)
        expect(os.stat(textfile).st_mode & 0o777 == 0o644, "readable by all")
        checked = subprocess.run(["promtool", "check", "metrics"], stdin=open(textfile), capture_output=True, text=True)
        expect(checked.returncode == 0, f"promtool accepts the file: {checked.stdout}{checked.stderr}")
        expect(os.listdir(os.path.dirname(textfile)) == ["tessarind.prom"], "nothing beside it")
        expect(daemon.terminate() == 0, "SIGTERM ends it with 0")
        ok = True
    finally:
        if prometheus is not None:
            prometheus.stop()
            if not ok:
                with open(os.path.join(folder, "prometheus.log"), "rb") as f:
                    print(f.read().decode("utf-8", "replace")[-3000:], flush=True)
        server.stop()
        teardown(folder, stack, not ok, daemon)


def status_command():
    """`tessarind status` tells what the running copy knows: 0 while connected, 1 while the
    line is down and cannot be dialled, 3 once no copy runs (with what it last knew), 4 at once
    for a status file that holds a number out of range or has a FIFO in its place."""
    folder, namespace, line, server, dialer, stack = topology()
    daemon = Daemon(namespace, os.path.join(folder, "app"), dialer)
    ok = False
    try:
        code, out, err = status(daemon)
        expect((code, out) == (3, "tessarind is not running\n"), f"before the start: {code} {out!r} {err!r}")
        # The dial fails: the line stays down once it is lost. Checks every three seconds.
        dialer.peer("T-Online", "exit 1\n")
        write_config(daemon, server, b"[PingInterval    ]=3000\r\n")
        daemon.start()
        harness.wait_for("the first upload", server.uploads, timeout=30)
        code, out, err = harness.wait_for("connected with its upload", lambda: (
            lambda r: r if r[0] == 0 and "arrived" in r[1] else None)(status(daemon)), timeout=30)
        expect(out.startswith("Connected since "), out)
        expect(f"Address: {Line.ISP} on interface line\n" in out, out)  # its name, not its index
        expect(f"Last upload: " in out and f"to {Line.ISP}:{server.PORT}, arrived (226 Transfer complete.)" in out, out)
        expect("Loss in the last hour: " in out, out)

        line.machine_ip("route", "del", "default")
        daemon.wait_for_line("the failed dial", lambda t: t == "unknown Error occured")
        code, out, err = harness.wait_for("not connected", lambda: (
            lambda r: r if r[0] == 1 else None)(status(daemon)), timeout=30)
        expect(out.startswith("Not connected since "), out)

        expect(daemon.terminate() == 0, "SIGTERM ends it with 0")
        code, out, err = status(daemon)
        expect(code == 3 and out.startswith("tessarind is not running; what it knew when it last wrote, ")
               and "Not connected since " in out, f"after the stop: {code} {out!r} {err!r}")

        # Damaged or replaced: the state cannot be read (4), told at once; never a hang or an abort.
        path = os.path.join(daemon.folder, "run-tessarin", "tessarin.status")
        expect(os.path.isfile(path), f"the status file where the test keeps /run/tessarin: {path}")
        with open(path, "w") as f:
            f.write("connected=1\nsince=9999999999999999999\n")
        code, out, err = status(daemon)
        expect((code, err) == (4, "tessarind status: the status file holds no state\n"), f"19 digits: {code} {out!r} {err!r}")
        os.unlink(path)
        os.mkfifo(path)
        code, out, err = status(daemon)
        expect((code, err) == (4, f"tessarind status: cannot read the state: /run/tessarin/tessarin.status: not a regular file\n"),
               f"a FIFO: {code} {out!r} {err!r}")
        ok = True
    finally:
        server.stop()
        teardown(folder, stack, not ok, daemon)


if __name__ == "__main__":
    harness.main({"journal_levels": journal_levels, "prometheus_scrape": prometheus_scrape,
                  "status_command": status_command})
