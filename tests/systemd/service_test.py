"""tessarind under a real systemd: the package installed with apt into a fresh Debian 12 tree,
booted with systemd-nspawn in the machine's namespace of a harness.Line, with the FTP server
and the ping target on the ISP's end. Each scenario boots its own container (container.py)."""
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import container  # noqa: E402
from container import harness  # noqa: E402
from harness import Line  # noqa: E402

CONFIG = "/var/lib/tessarin/VarnConfig.cfg"
HOST_ROUTE = f"{Line.ISP} dev line proto static scope link metric 5"
RECORD = "/run/tessarin/Tessarin-removed-routes"
ENABLE_LINK = "/etc/systemd/system/multi-user.target.wants/tessarind.service"


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def write_config(tree, server, password=None):
    """The file a first start of the program writes, with the test's server and ping target
    put in. The first start runs in a namespace with no network at all and private runtime
    folders, so its defaults reach nobody."""
    folder = tempfile.mkdtemp(prefix="tessarind-config-", dir=tree.folder)
    config = os.path.join(folder, "VarnConfig.cfg")
    program = os.path.join(harness.BUILD_DIR, "tessarind")
    first = subprocess.Popen(["unshare", "--net", "--mount", "--propagation", "private", "sh", "-c",
                              harness.private_run_user(folder) + ' && exec "$@"', "sh", program,
                              "--config", config],
                             cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8"})
    harness.wait_for("the first start's file", lambda: os.path.exists(config))
    first.send_signal(signal.SIGTERM)
    expect(first.wait(timeout=15) == 0, "the first start ends with 0")
    with open(config, "rb") as f:
        rows = f.read().split(b"\r\n")
    settings = {
        b"[FTPServerAddress]=": Line.ISP.encode(),
        b"[FTPServerPort   ]=": str(server.PORT).encode(),
        b"[FTP_UserName    ]=": server.USER.encode(),
        b"[FTP_Password    ]=": (password or server.PASSWORD).encode(),
    }
    out = []
    for row in rows:
        key = row[:19]
        if key in settings:
            row = key + settings[key]
        elif key == b"[PingIPListEntry ]=":
            continue
        out.append(row)
    out.insert(-1, b"[PingIPListEntry ]=" + Line.ISP.encode() + b";0")
    os.makedirs(tree.path("/var/lib/tessarin"), mode=0o700, exist_ok=True)
    tree.write(CONFIG, b"\r\n".join(out), mode=0o600)


def timings(tree, **settings):
    """A drop-in that shortens the unit's waits, so the test need not sit through them."""
    text = "[Service]\n" + "".join(f"{key}={value}\n" for key, value in settings.items())
    tree.write("/etc/systemd/system/tessarind.service.d/test-timings.conf", text)


class Setup:
    """The line (default route and the host route to the server), the FTP server on the ISP's
    end, the tree with the package and the configuration, and the booted machine."""

    def __init__(self, password=None, installed=True, **unit_timings):
        self.password = password
        self.installed = installed
        self.unit_timings = unit_timings

    def __enter__(self):
        package = container.require()
        self.stack = []
        try:
            return self._set_up(package)
        except BaseException:
            self.__exit__(None, None, None)  # a skip or a failure on the way leaves nothing behind
            raise

    def _set_up(self, package):
        self.namespace = self._enter(harness.Namespace())
        self.line = self._enter(Line(self.namespace))
        self.line.machine_ip("route", "add", "default", "via", Line.ISP)
        self.line.machine_ip("route", "add", Line.ISP + "/32", "dev", "line", "proto", "static", "metric", "5")
        self.table = self.line.machine_ip("route", "show").stdout
        self.tree = self._enter(container.Tree(package, self.installed))
        self.server = harness.FtpServer(self.line, self.tree.folder)
        write_config(self.tree, self.server, self.password)
        if self.unit_timings:
            timings(self.tree, **self.unit_timings)
        self.machine = self._enter(container.Machine(self.tree, self.namespace))
        return self

    def _enter(self, context):
        value = context.__enter__()
        self.stack.append(context)
        return value

    def __exit__(self, *exc):
        if hasattr(self, "server"):
            self.server.stop()
        for context in reversed(self.stack):
            context.__exit__(*exc)

    def routes(self):
        return self.line.machine_ip("route", "show").stdout

    def main_pid(self):
        return int(self.machine.show("tessarind", "MainPID")["MainPID"])

    def silence_server(self):
        """A server that stays silent keeps the upload, and the route out, for its time-out."""
        for rule in ("add table inet silent",
                     "add chain inet silent input { type filter hook input priority 0; }",
                     f"add rule inet silent input tcp dport {self.server.PORT} drop"):
            self.line.isp_exec("nft", rule)

    def answer_again(self):
        self.line.isp_exec("nft", "delete table inet silent")


def started_ready():
    """systemctl start returns once the service said READY=1, after its first check and
    upload; the status line tells the connection, the address and the upload."""
    with Setup() as s:
        m = s.machine
        expect(m.show("tessarind", "Type")["Type"] == "notify", "Type=notify")
        m.start("tessarind")
        expect(s.server.uploads(), "the first upload arrived before systemctl start returned")
        shown = m.show("tessarind", "ActiveState", "SubState", "StatusText", "NotifyAccess", "WatchdogUSec")
        expect(shown["ActiveState"] == "active" and shown["SubState"] == "running", f"active: {shown}")
        expect(shown["NotifyAccess"] == "main", f"only the main process speaks for it: {shown}")
        expect(re.fullmatch(r"Connected as 10\.77\.0\.1 since .+; last upload arrived .+", shown["StatusText"]),
               f"the status line: {shown['StatusText']!r}")
        # The runtime folder systemd made is the one the program accepts: 0700 and root's.
        mode = m.sh("stat -c '%a %U %F' /run/tessarin").stdout.strip()
        expect(mode == "700 root directory", f"/run/tessarin as systemd made it: {mode}")
        expect("libcurl4" in s.tree.install_log, "apt brought libcurl4 with the package")
        # The status follows the line: gone, the status says so.
        s.line.machine_ip("route", "del", "default")
        harness.wait_for("the status without a connection", lambda: m.show("tessarind", "StatusText")[
            "StatusText"].startswith("Not connected; last upload arrived "), timeout=30)


def watchdog_restarts_a_stopped_loop():
    """A loop that stops (kill -STOP) feeds the watchdog no more: systemd kills the copy and
    starts a new one, which becomes ready again."""
    with Setup(WatchdogSec="4s", RestartSec="1s") as s:
        m = s.machine
        m.start("tessarind")
        first = s.main_pid()
        # Alive for longer than the period: the watchdog is fed.
        time.sleep(6)
        expect(s.main_pid() == first and m.show("tessarind", "NRestarts")["NRestarts"] == "0",
               "a running loop feeds the watchdog")
        m.sh(f"kill -STOP {first}")
        harness.wait_for("a new copy, ready", lambda: s.main_pid() not in (0, first) and m.show(
            "tessarind", "ActiveState")["ActiveState"] == "active", timeout=60)
        journal = m.journal("-u", "tessarind")
        expect("Watchdog timeout" in journal, f"the watchdog did it: {journal[-2000:]}")
        expect(m.show("tessarind", "NRestarts")["NRestarts"] == "1", "one restart")


def killed_during_upload():
    """kill -9 while the host route is out for the upload: the record in /run/tessarin survives
    the death, and the restarted copy puts the route back; also when the unit failed for good
    and is started again later."""
    with Setup(RestartSec="2s") as s:
        m = s.machine
        s.silence_server()
        m.sh("systemctl start --no-block tessarind")
        harness.wait_for("the host route out for the upload", lambda: HOST_ROUTE not in s.routes(), timeout=60)
        m.sh(f"kill -9 {s.main_pid()}")
        expect(HOST_ROUTE not in s.routes(), "the kill left the route out")
        s.answer_again()
        harness.wait_for("the restarted copy", lambda: m.show("tessarind", "NRestarts")["NRestarts"] == "1",
                         timeout=30)
        harness.wait_for("the route back", lambda: s.routes() == s.table, timeout=30)
        harness.wait_for("the restarted copy's upload", s.server.uploads, timeout=60)
        first = s.server.uploads()[0]
        expect(HOST_ROUTE not in first["routes"], f"the route was out for this upload too: {first['routes']}")

        # Killed again where systemd gives up on it (no restart is due, as after too many): the
        # unit fails, and the record is kept for the next start, whenever it comes.
        timings(s.tree, Restart="no")
        s.silence_server()
        m.sh("systemctl daemon-reload && systemctl restart --no-block tessarind")
        harness.wait_for("the host route out again", lambda: HOST_ROUTE not in s.routes(), timeout=60)
        m.sh(f"kill -9 {s.main_pid()}")
        harness.wait_for("the unit failed", lambda: m.show("tessarind", "ActiveState")["ActiveState"] == "failed",
                         timeout=30)
        expect(HOST_ROUTE not in s.routes(), "the route still out after the failure")
        expect(m.sh(f"test -s {RECORD}", check=False).returncode == 0, "the record outlived the failed unit")
        s.answer_again()
        m.start("tessarind")
        harness.wait_for("the route back after the next start", lambda: s.routes() == s.table, timeout=30)


def stop_saves_totals():
    """systemctl stop: STOPPING, the settings and totals saved, exit 0, nothing failed."""
    with Setup() as s:
        m = s.machine
        m.start("tessarind")
        before = open(s.tree.path(CONFIG), "rb").read()
        # Traffic on the line: the upload, then a ping burst every few seconds.
        harness.wait_for("a ping burst in the journal", lambda: "Ping burst" in m.journal("-u", "tessarind"),
                         timeout=30)
        m.sh("systemctl stop tessarind", timeout=120)
        shown = m.show("tessarind", "ActiveState", "Result", "ExecMainStatus")
        expect(shown == {"ActiveState": "inactive", "Result": "success", "ExecMainStatus": "0"},
               f"a clean stop: {shown}")
        after = open(s.tree.path(CONFIG), "rb").read()
        totals = {row[:19]: row[19:] for row in after.split(b"\r\n") if row[:19] in (
            b"[IncomingTraffic ]=", b"[OutgoingTraffic ]=")}
        expect(after != before and len(totals) == 2 and all(int(v) > 0 for v in totals.values()),
               f"the totals saved at the stop: {totals}")
        expect(m.journal("-u", "tessarind", "-p", "err").strip() == "", "no error on the way")


def journal_warnings():
    """A failed upload (a wrong password) is the one line at warning priority or above."""
    help_text = subprocess.run([os.path.join(harness.BUILD_DIR, "tessarind"), "--help"],
                               capture_output=True, text=True).stdout
    if "--log-level" not in help_text:
        container.skip("the journal priorities (the <N> prefixes and --log-level) are not in this build")
    with Setup(password="wrong") as s:
        m = s.machine
        m.start("tessarind")
        harness.wait_for("the failed upload in the journal",
                         lambda: "not arrived" in m.journal("-u", "tessarind"), timeout=60)
        # A ping burst came and went at info priority meanwhile.
        harness.wait_for("a ping burst", lambda: "Ping burst" in m.journal("-u", "tessarind"), timeout=30)
        warnings = m.journal("-u", "tessarind", "-p", "warning").strip().splitlines()
        expect(len(warnings) == 1 and "not arrived" in warnings[0], f"the failed upload alone: {warnings}")


def metrics_answer():
    """--metrics in a drop-in: /metrics answers on the machine's loopback."""
    help_text = subprocess.run([os.path.join(harness.BUILD_DIR, "tessarind"), "--help"],
                               capture_output=True, text=True).stdout
    if "--metrics" not in help_text:
        container.skip("the metrics (--metrics) are not in this build")
    port = 9547
    with Setup() as s:
        m = s.machine
        s.tree.write("/etc/systemd/system/tessarind.service.d/metrics.conf",
                     "[Service]\nExecStart=\nExecStart=/usr/bin/tessarind --config %S/tessarin/VarnConfig.cfg "
                     f"--metrics 127.0.0.1:{port}\n")
        m.start("tessarind", before="systemctl daemon-reload && ")
        probe = ("import urllib.request, sys; "
                 f"sys.stdout.write(urllib.request.urlopen('http://127.0.0.1:{port}/metrics', timeout=5)"
                 ".read().decode())")
        text = harness.wait_for("the metrics", lambda: subprocess.run(
            ["nsenter", f"--net=/run/netns/{s.namespace.name}", "/usr/bin/python3", "-c", probe],
            capture_output=True, text=True).stdout, timeout=30)
        expect(re.search(r"^tessarin_\w+ ", text, re.M), f"Prometheus text: {text[:2000]}")


def repacked(tree, version):
    """The tree's package again under another version, in the tree's /root: the same files, but
    a package that dpkg installs over the first as an upgrade (new files in place of the old)."""
    unpacked = os.path.join(tree.folder, "repacked")
    container.run("dpkg-deb", "-R", tree.package, unpacked)
    control = os.path.join(unpacked, "DEBIAN", "control")
    with open(control) as f:
        text = re.sub(r"^Version: .*$", "Version: " + version, f.read(), flags=re.M)
    with open(control, "w") as f:
        f.write(text)
    inside = f"/root/tessarind_{version}_amd64.deb"
    container.run("dpkg-deb", "-b", unpacked, tree.path(inside))
    return inside


def package_life():
    """The package installed, upgraded, removed and purged in the booted machine: the install
    leaves the service disabled and stopped (also with its settings already in place), an
    upgrade restarts a running service (the program running is the new file, not a deleted
    one) and leaves a stopped one stopped, dpkg -r stops it and keeps the settings, dpkg -P
    removes the state folder with the FTP password and every enable link."""
    with Setup(installed=False) as s:
        m = s.machine

        def states():
            return m.sh("systemctl is-enabled tessarind; systemctl is-active tessarind", check=False).stdout.split()

        def version():
            return m.sh("dpkg-query -W -f '${Version}' tessarind").stdout

        first = "/root/" + os.path.basename(s.tree.package)
        shutil.copy(s.tree.package, s.tree.path(first))
        m.sh("dpkg -i " + first, timeout=120)
        expect(states() == ["disabled", "inactive"], f"installed, neither enabled nor started: {states()}")
        expect(not os.path.lexists(s.tree.path(ENABLE_LINK)), "no enable link after the install")

        m.sh("systemctl enable tessarind")
        expect(os.path.lexists(s.tree.path(ENABLE_LINK)), "systemctl enable made the link")
        # Installed again over itself (an upgrade to the same version): enabled but stopped, it
        # stays stopped.
        m.sh("dpkg -i " + first, timeout=120)
        expect(states() == ["enabled", "inactive"], f"a stopped service stays stopped: {states()}")

        m.start("tessarind")
        old = s.main_pid()
        before = version()
        m.sh("dpkg -i " + repacked(s.tree, before + "+1"), timeout=120)
        expect(version() == before + "+1", f"upgraded from {before} to {version()}")
        new = s.main_pid()
        shown = m.show("tessarind", "ActiveState", "SubState")
        expect(shown == {"ActiveState": "active", "SubState": "running"}, f"running after the upgrade: {shown}")
        expect(new not in (0, old) and m.sh(f"test -e /proc/{old}", check=False).returncode != 0,
               f"the old program ({old}) ended, a new one ({new}) runs")
        program = m.sh(f"readlink /proc/{new}/exe").stdout.strip()
        expect(program == "/usr/bin/tessarind", f"the running program is the installed file: {program!r}")
        expect(states() == ["enabled", "active"], f"still enabled: {states()}")

        m.sh("dpkg -r tessarind", timeout=120)
        expect(m.show("tessarind", "ActiveState")["ActiveState"] == "inactive"
               and m.sh(f"test -e /proc/{new}", check=False).returncode != 0, "dpkg -r stopped the service")
        expect(os.path.exists(s.tree.path(CONFIG)), "dpkg -r keeps the settings")

        m.sh("dpkg -P tessarind")
        expect(not os.path.lexists(s.tree.path("/var/lib/tessarin")), "dpkg -P removed /var/lib/tessarin")
        left = m.sh("find /etc/systemd/system /var/lib/systemd/deb-systemd-helper-enabled -name 'tessarind*'",
                    check=False).stdout.split()
        expect(left == [], f"nothing of the unit is left after dpkg -P: {left}")


if __name__ == "__main__":
    harness.main({"started_ready": started_ready,
                  "watchdog_restarts_a_stopped_loop": watchdog_restarts_a_stopped_loop,
                  "killed_during_upload": killed_during_upload,
                  "stop_saves_totals": stop_saves_totals,
                  "journal_warnings": journal_warnings,
                  "metrics_answer": metrics_answer,
                  "package_life": package_life})
