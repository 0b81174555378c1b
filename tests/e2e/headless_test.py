"""The real build/tessarind with no display at all, in the namespace topology of the other
end-to-end tests: the connection found and the address in its first lines, the report on the
FTP server, pings on the wire and their tally, a lost line dialled again through the test pppd,
SIGTERM saving the totals, and an error that is logged while the monitor goes on."""
import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from harness import Line  # noqa: E402

# fcntl's names for them came with Python 3.10.
F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)
F_GETPIPE_SZ = getattr(fcntl, "F_GETPIPE_SZ", 1032)
STAMP = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d (.*)$")


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def require_root():
    if os.geteuid() != 0:
        print("SKIP: needs root for its network namespace", flush=True)
        sys.exit(harness.SKIP)


class Daemon:
    """A copy of build/tessarind in a folder of its own, its standard output in a file."""

    def __init__(self, namespace, folder, dialer):
        self.namespace = namespace
        self.dialer = dialer
        self.folder = folder
        os.makedirs(folder)
        self.executable = os.path.join(folder, "tessarind")
        shutil.copy2(os.path.join(harness.BUILD_DIR, "tessarind"), self.executable)
        self.config = os.path.join(folder, "VarnConfig.cfg")
        self.output = os.path.join(folder, "stdout.log")
        self.process = None

    def start(self, arguments=(), stdout=None, environment=None):
        """Starts it; its standard output goes to `stdout` when given, else to the file;
        `environment` adds variables."""
        # The instance lock lives in /run/tessarin (root) or /run/user/<uid>: folders of this
        # test's own over them.
        argv = self.dialer.wrap(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                                 harness.private_run_user(self.folder) + ' && exec "$@"', "sh",
                                 "ip", "netns", "exec", self.namespace.name, self.executable,
                                 *arguments])
        # No display, no session: what a service has; a runtime folder of its own keeps its
        # instance marker apart from the other tests'.
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": self.folder, "LANG": "C.UTF-8",
               "XDG_RUNTIME_DIR": runtime, **harness.MARK, **(environment or {})}
        with open(self.output, "ab") as out:
            self.process = subprocess.Popen(argv, cwd=self.folder, env=env,
                                            stdout=out if stdout is None else stdout,
                                            stderr=open(os.path.join(self.folder, "stderr.log"), "ab"))

    def raw_lines(self):
        with open(self.output, "rb") as f:
            return f.read().decode("utf-8").splitlines()

    def lines(self):
        """The texts, each line checked for its time stamp."""
        texts = []
        for line in self.raw_lines():
            match = STAMP.match(line)
            expect(match, f"a time-stamped line: {line!r}")
            texts.append(match.group(1))
        return texts

    def wait_for_line(self, what, predicate, after=0, timeout=30):
        return harness.wait_for(what, lambda: next(
            (t for t in self.lines()[after:] if predicate(t)), None), timeout)

    def terminate(self):
        self.process.send_signal(signal.SIGTERM)
        return self.process.wait(timeout=30)

    def stop(self, failed=False):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if failed and os.path.exists(self.output):
            print("its output:\n" + "\n".join(self.raw_lines()), flush=True)


def write_config(daemon, server, extra=b""):
    with open(daemon.config, "wb") as f:
        f.write(b"[ISP_SystemeName ]=T-Online\r\n"
                b"[FTPServerAddress]=" + Line.ISP.encode() + b"\r\n"
                b"[FTPServerPort   ]=" + str(server.PORT).encode() + b"\r\n"
                b"[FTP_UserName    ]=" + server.USER.encode() + b"\r\n"
                b"[FTP_Password    ]=" + server.PASSWORD.encode() + b"\r\n"
                b"[PingIPListEntry ]=" + Line.ISP.encode() + b";0\r\n" + extra)


def topology():
    """Machine and ISP namespaces on a veth line, with a default route over it, the test FTP
    server and a test pppd whose peer puts a point-to-point style default route back."""
    require_root()
    folder = tempfile.mkdtemp(prefix="tessarind-e2e-")
    stack = []
    try:
        namespace = harness.Namespace().__enter__()
        stack.append(namespace)
        line = Line(namespace).__enter__()
        stack.append(line)
        line.machine_ip("route", "add", "default", "via", Line.ISP)
        server = harness.FtpServer(line, folder)
        stack.append(server)
        dialer = harness.Dialer(folder)
        dialer.peer("T-Online", "ip route add default dev line\n")
        return folder, namespace, line, server, dialer, stack
    except BaseException:
        for item in reversed(stack):
            item.__exit__(None, None, None)
        shutil.rmtree(folder, ignore_errors=True)
        raise


def teardown(folder, stack, failed, *processes):
    for process in processes:
        process.stop(failed)
    for item in reversed(stack):
        item.__exit__(None, None, None)
    shutil.rmtree(folder, ignore_errors=True)


def lifecycle():
    folder, namespace, line, server, dialer, stack = topology()
    sniffer = harness.Sniffer(line, folder)
    daemon = Daemon(namespace, os.path.join(folder, "app"), dialer)
    ok = False
    try:
        write_config(daemon, server)
        # The totals' lines are debug: asked for, as the test reads the shown total back.
        daemon.start(arguments=["--log-level", "debug"])
        daemon.wait_for_line("the address", lambda t: t == "IP :  " + Line.ISP)
        first = daemon.lines()
        found = first.index("Internetconnection found")
        expect(found < 3 and first[found + 1] == "IP :  " + Line.ISP and first[found + 2].startswith("since: "),
               f"the first lines: {first}")

        harness.wait_for("the first upload", server.uploads, timeout=30)
        daemon.wait_for_line("the upload's outcome",
                             lambda t: t == f"Upload of SERVER.TXT to {Line.ISP}:{server.PORT}: arrived "
                                           "(226 Transfer complete.)")
        daemon.wait_for_line("the burst's tally", lambda t: t == f"Ping burst: {Line.ISP} 3 replies 0 lost")
        expect(any(r["dst"] == Line.ISP for r in sniffer.requests()), "echo requests on the wire")

        # The line drops: lost, dialled through the test pppd, found again on its own address.
        mark = len(daemon.lines())
        line.machine_ip("route", "del", "default")
        daemon.wait_for_line("the re-established line",
                             lambda t: t == "Internetconnection (re)established", after=mark)
        after = daemon.lines()[mark:]
        expect(after.index("Internetconnetion lost") < after.index("Internetconnection (re)established"),
               f"lost before re-established: {after}")
        daemon.wait_for_line("the new address", lambda t: t == "IP :  " + Line.MACHINE, after=mark)
        expect(dialer.dialled() == ["call T-Online updetach"], f"one dial: {dialer.dialled()}")
        harness.wait_for("the second upload", lambda: len(server.uploads()) >= 2, timeout=30)
        # Traffic the meter counts, before the end.
        line.isp_exec("ping", "-q", "-c", "20", "-i", "0.05", "-s", "1400", Line.MACHINE)
        daemon.wait_for_line("a counted total", lambda t: re.match(r"^In: [1-9]\d* Bytes$", t), after=mark)

        expect(daemon.terminate() == 0, "SIGTERM ends it with 0")
        with open(daemon.config, "rb") as f:
            saved = f.read()
        incoming = int(saved.split(b"[IncomingTraffic ]=")[1].split(b"\r\n")[0])
        shown = max(int(t.split()[1]) for t in daemon.lines() if re.match(r"^In: \d+ Bytes$", t))
        expect(incoming >= shown > 0, f"the totals were saved: {incoming} < {shown}")
        everything = "\n".join(daemon.raw_lines())
        expect(server.PASSWORD not in everything, "the password is never logged")
        with open(os.path.join(daemon.folder, "stderr.log"), "rb") as f:
            expect(f.read() == b"", "nothing on standard error")
        ok = True
    finally:
        sniffer.stop()
        server.stop()
        teardown(folder, stack, not ok, daemon)


def unwritable_report():
    """The report cannot be written (a folder stands in its place) when the connection is
    found at start: the error is logged once, the connection counts as found all the same
    (metered, pinged, not announced again), and the first check after the file can be written
    writes the report and uploads it."""
    folder, namespace, line, server, dialer, stack = topology()
    daemon = Daemon(namespace, os.path.join(folder, "app"), dialer)
    ok = False
    try:
        # Were no connection known, a check every three seconds.
        write_config(daemon, server, b"[PingInterval    ]=3000\r\n")
        blocker = os.path.join(daemon.folder, "SERVER.TXT")
        os.makedirs(blocker)
        daemon.start(arguments=["--log-level", "debug"])
        error = "Cannot write the statistic report 'SERVER.TXT': Is a directory"
        daemon.wait_for_line("the error", lambda t: t == error)
        daemon.wait_for_line("pings on the connection", lambda t: t.startswith(f"Ping burst: {Line.ISP} "))
        line.isp_exec("ping", "-q", "-c", "20", "-i", "0.05", "-s", "1400", Line.MACHINE)
        daemon.wait_for_line("a counted total", lambda t: re.match(r"^In: [1-9]\d* Bytes$", t))
        time.sleep(4)  # more than one check's interval
        lines = daemon.lines()
        expect(lines.count(error) == 1, f"the error once: {lines}")
        expect(lines.count("Internetconnection found") == 1, f"found once: {lines}")
        expect(not server.uploads() and daemon.process.poll() is None, "running, nothing uploaded")

        # The next check that can write it writes it and uploads it, on the same connection.
        os.rmdir(blocker)
        daemon.wait_for_line("the upload once the file can be written",
                             lambda t: t.startswith(f"Upload of SERVER.TXT to {Line.ISP}:{server.PORT}: arrived"))
        expect(len(server.uploads()) == 1, f"one upload: {server.uploads()}")
        lines = daemon.lines()
        expect(lines.count("Internetconnection found") == 1 and "Internetconnection (re)established" not in lines,
               f"the same connection: {lines}")
        expect(daemon.lines().count(error) == 1, "no error since")
        expect(daemon.terminate() == 0, "SIGTERM ends it with 0")
        ok = True
    finally:
        server.stop()
        teardown(folder, stack, not ok, daemon)


def dial_outcome(peer):
    """No line at start: the first check dials at once through `peer`. Answers the topology
    and the daemon, running, for the scenario to look at."""
    folder, namespace, line, server, dialer, stack = topology()
    line.machine_ip("route", "del", "default")
    dialer.peer("T-Online", peer)
    daemon = Daemon(namespace, os.path.join(folder, "app"), dialer)
    write_config(daemon, server)
    daemon.start(arguments=["--log-level", "debug"])
    return folder, line, server, dialer, stack, daemon


def route_after_dial():
    """The dialer returns before its link has the address and the default route (pppd's
    updetach with IPv6CP up first): the connection counts once the route is there, with its
    address, and the report is uploaded."""
    folder, line, server, dialer, stack, daemon = dial_outcome(
        "(sleep 1; ip route add default dev line) >/dev/null 2>&1 &\nexit 0\n")
    ok = False
    try:
        daemon.wait_for_line("the re-established line", lambda t: t == "Internetconnection (re)established")
        lines = daemon.lines()
        expect("Dial of 'T-Online' ended: connected" in lines, f"the dial went well: {lines}")
        at = lines.index("Internetconnection (re)established")
        expect(lines[at + 1] == "IP :  " + Line.MACHINE, f"the link's own address: {lines}")
        daemon.wait_for_line("the upload", lambda t: t.startswith(f"Upload of SERVER.TXT to {Line.ISP}:{server.PORT}: arrived"))
        line.isp_exec("ping", "-q", "-c", "20", "-i", "0.05", "-s", "1400", Line.MACHINE)
        daemon.wait_for_line("a counted total", lambda t: re.match(r"^In: [1-9]\d* Bytes$", t))
        expect(dialer.dialled() == ["call T-Online updetach"], f"one dial: {dialer.dialled()}")
        expect(daemon.terminate() == 0, "SIGTERM ends it with 0")
        ok = True
    finally:
        server.stop()
        teardown(folder, stack, not ok, daemon)


def no_route_after_dial():
    """The dialer says it connected but no default route ever comes (a peer without
    defaultroute): the dial has failed, with its reason; nothing is announced or uploaded, and
    the next dial waits as after any failed one."""
    folder, line, server, dialer, stack, daemon = dial_outcome("exit 0\n")
    ok = False
    try:
        failed = daemon.wait_for_line(
            "the failed dial", lambda t: t.startswith("Dial of 'T-Online' ended: failed, code 738: "), timeout=60)
        expect("no IPv4 default route came within" in failed, f"why: {failed}")
        daemon.wait_for_line("the status line's text", lambda t: t == "unknown Error occured")
        lines = daemon.lines()
        expect("Internetconnection (re)established" not in lines and not any(t.startswith("Upload") for t in lines),
               f"nothing announced: {lines}")
        expect(not server.uploads(), "nothing uploaded")
        expect(len(dialer.dialled()) == 1, f"one dial so far: {dialer.dialled()}")
        expect(daemon.terminate() == 0, "SIGTERM ends it with 0")
        ok = True
    finally:
        server.stop()
        teardown(folder, stack, not ok, daemon)


def saved_totals(daemon):
    with open(daemon.config, "rb") as f:
        return b"[IncomingTraffic ]=" in f.read()


def reader_gone():
    """`tessarind | head -3`: the reader takes three lines and goes. The monitor goes on (a
    write to the pipe fails instead of ending it) and SIGTERM still saves the file."""
    folder, namespace, line, server, dialer, stack = topology()
    daemon = Daemon(namespace, os.path.join(folder, "app"), dialer)
    ok = False
    try:
        # A burst every second, so lines keep coming after the reader has gone.
        write_config(daemon, server, b"[PingInterval    ]=1000\r\n")
        daemon.start(stdout=subprocess.PIPE)
        first = [daemon.process.stdout.readline() for _ in range(3)]
        expect(all(STAMP.match(t.decode("utf-8")) for t in first), f"three log lines: {first}")
        daemon.process.stdout.close()
        harness.wait_for("a burst after the reader went", lambda: len(server.uploads()) >= 1, timeout=30)
        time.sleep(3)  # some bursts' tallies written into the pipe nobody reads any more
        expect(daemon.process.poll() is None, f"still running, ended with {daemon.process.poll()}")
        expect(not saved_totals(daemon), "nothing saved before the end")
        expect(daemon.terminate() == 0, "SIGTERM ends it with 0")
        expect(saved_totals(daemon), "the totals were saved at SIGTERM")
        ok = True
    finally:
        server.stop()
        teardown(folder, stack, not ok, daemon)


def unread_pipe():
    """Standard output into a pipe that is full and that nobody reads: the monitor goes on, and
    SIGTERM ends it within a second with the file saved."""
    folder, namespace, line, server, dialer, stack = topology()
    daemon = Daemon(namespace, os.path.join(folder, "app"), dialer)
    ok = False
    reading, writing = os.pipe()
    try:
        write_config(daemon, server, b"[PingInterval    ]=1000\r\n")
        # Full before the first line: the smallest pipe, filled by a write that fits exactly
        # (the file stays blocking, as a shell's pipe is).
        fcntl.fcntl(writing, F_SETPIPE_SZ, 4096)
        os.write(writing, b"x" * fcntl.fcntl(writing, F_GETPIPE_SZ))
        daemon.start(stdout=writing)
        os.close(writing)
        writing = -1
        harness.wait_for("the upload with the output full", lambda: len(server.uploads()) >= 1, timeout=30)
        time.sleep(2)  # ticks and bursts, each with lines the pipe cannot take
        expect(daemon.process.poll() is None, f"still running, ended with {daemon.process.poll()}")
        expect(not saved_totals(daemon), "nothing saved before the end")
        started = time.monotonic()
        daemon.process.send_signal(signal.SIGTERM)
        try:
            # A frozen monitor never ends; the bound is loose so a loaded machine does not fail it
            # (how quickly it ends is the benchmark's business).
            code = daemon.process.wait(timeout=10.0)
        except subprocess.TimeoutExpired:
            raise AssertionError("SIGTERM not carried out with the output full")
        expect(code == 0, f"SIGTERM ends it with 0, not {code}")
        expect(saved_totals(daemon), f"the totals were saved ({time.monotonic() - started:.2f} s)")
        ok = True
    finally:
        if writing >= 0:
            os.close(writing)
        os.close(reading)
        server.stop()
        teardown(folder, stack, not ok, daemon)


def named_config():
    """A configuration file named on the command line that does not exist is made with the
    defaults, and the first line says so."""
    folder, namespace, line, server, dialer, stack = topology()
    daemon = Daemon(namespace, os.path.join(folder, "app"), dialer)
    ok = False
    try:
        named = os.path.join(daemon.folder, "named.cfg")
        daemon.start(arguments=[f"--config={named}"])
        harness.wait_for("the first lines", lambda: len(daemon.lines()) >= 2, timeout=20)
        expect(daemon.lines()[:2] == ["Internet Tessarin V2.0 started",
                                      f"Created the configuration file '{named}' with the defaults"],
               f"the first lines: {daemon.lines()[:3]}")
        expect(os.path.exists(named), "the file was made")
        expect(not os.path.exists(daemon.config), "the usual file is left alone")
        expect(daemon.terminate() == 0, "SIGTERM ends it with 0")
        expect(daemon.lines().count(daemon.lines()[1]) == 1, "said once")
        ok = True
    finally:
        server.stop()
        teardown(folder, stack, not ok, daemon)


def squatted_runtime_folder():
    """Root's runtime folder made first by another user: the instance lock cannot be had
    there, so the program says why and does not start (a second copy could not be ruled out),
    and touches neither its files nor the network."""
    folder, namespace, line, server, dialer, stack = topology()
    daemon = Daemon(namespace, os.path.join(folder, "app"), dialer)
    ok = False
    try:
        write_config(daemon, server)
        with open(daemon.config, "rb") as f:
            before = f.read()
        squatted = os.path.join(daemon.folder, "run-tessarin")  # the test's /run/tessarin
        os.makedirs(squatted, mode=0o700)
        os.chown(squatted, 4242, 4242)
        daemon.start()
        expect(daemon.process.wait(timeout=15) == 0, "ends with 0")
        expect(daemon.lines() == ["Internet Tessarin V2.0 is not started: its instance lock cannot be taken "
                                  "(/run/tessarin belongs to another user)"], f"the reason: {daemon.lines()}")
        with open(daemon.config, "rb") as f:
            expect(f.read() == before, "the configuration file untouched")
        expect(not os.path.exists(os.path.join(daemon.folder, "SERVER.TXT")), "no report")
        expect(not server.uploads() and dialer.dialled() == [], "no upload, no dial")
        ok = True
    finally:
        server.stop()
        teardown(folder, stack, not ok, daemon)


if __name__ == "__main__":
    harness.main({"lifecycle": lifecycle, "unwritable_report": unwritable_report,
                  "reader_gone": reader_gone, "unread_pipe": unread_pipe, "named_config": named_config,
                  "squatted_runtime_folder": squatted_runtime_folder, "route_after_dial": route_after_dial,
                  "no_route_after_dial": no_route_after_dial})
