"""The window stays alive while the program waits on the outside world: a dial that takes
long, name lookups whose DNS answers are dropped, an upload to a server that never answers.
A close or SIGTERM during such a wait ends the program promptly, with everything saved and
the routing table as it was found."""
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from harness import Line  # noqa: E402

TOTALS = (b"[IncomingTraffic ]=123456789012", b"[OutgoingTraffic ]=4711")
HOST_ROUTE = f"{Line.ISP} dev line proto static scope link metric 5"
# The limits: the window answers within a second, a close ends it within 3 s.
ANSWER_LIMIT = 1.0
END_LIMIT = 3.0
# Under the resolver's 5 s time-out, so a start that waited for a look-up fails; loose enough for
# a machine busy with other tests.
START_LIMIT = 4.0


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def write_config(program, server=Line.ISP, port=21, entry="T-Online"):
    with open(program.config, "wb") as f:
        f.write(b"[ISP_SystemeName ]=" + entry.encode() + b"\r\n"
                b"[FTPServerAddress]=" + server.encode() + b"\r\n"
                b"[FTPServerPort   ]=" + str(port).encode() + b"\r\n"
                b"[PingIPListEntry ]=" + Line.ISP.encode() + b";0\r\n" + b"\r\n".join(TOTALS) + b"\r\n")


def frame(pid):
    app = harness.accessible_app(pid)
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is not None and window.name == harness.CAPTION:
            return window
    return None


def answer_time(window):
    """How long the program takes to answer one question over the accessibility bus: the
    window's extents are asked of the program itself each time, never taken from a cache."""
    import pyatspi
    start = time.monotonic()
    window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return time.monotonic() - start


def answers_throughout(window, seconds, what):
    """The window answers every question within the limit for `seconds`."""
    deadline = time.monotonic() + seconds
    worst = 0.0
    while time.monotonic() < deadline:
        worst = max(worst, answer_time(window))
        time.sleep(0.05)
    expect(worst < ANSWER_LIMIT, f"{what}: the window took {worst:.2f} s to answer")


def expect_saved(program):
    rows = program.config_bytes().split(b"\r\n")
    expect(rows[0] == b"#Salvanderis " + harness.CAPTION.encode(), f"the file was written anew: {rows[:3]}")
    for total in TOTALS:
        key = total.split(b"=")[0]
        saved = [r for r in rows if r.startswith(key + b"=")]
        expect(saved and int(saved[0].split(b"=")[1]) >= int(total.split(b"=")[1]),
               f"the run's total {key!r} was kept: {saved}")
    targets = [r for r in rows if r.startswith(b"[PingIPListEntry ]=" + Line.ISP.encode() + b";")]
    expect(len(targets) == 1, f"the target and its error count were kept: {rows}")


def ends_promptly(program, started, what):
    code = program.wait(timeout=30)
    took = time.monotonic() - started
    expect(code == 0, f"{what}: exit code 0, not {code}")
    expect(took < END_LIMIT, f"{what}: the program took {took:.1f} s to end")


def gone(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (FileNotFoundError, ProcessLookupError):
        return True


def slow_dial():
    with harness.session() as (desktop, namespace, folder), Line(namespace) as line:
        dialer = harness.Dialer(folder)
        pids = os.path.join(folder, "dial-pids")
        # The dialer and what it starts say who they are, then take 25 s.
        dialer.peer("T-Online", f"sleep 25 & echo $$ $! > '{pids}'; wait\nip route add default dev line\n")
        program = harness.Program(desktop, namespace, os.path.join(folder, "app"), dialer)
        write_config(program)
        program.start()
        harness.wait_for("the dial", lambda: os.path.exists(pids) and os.path.getsize(pids) > 0, timeout=30)
        dial_started = time.monotonic()
        harness.status_text(program.pid, "Internetconnetion lost", timeout=5)
        window = frame(program.pid)
        expect(window is not None, "the main window is on the accessibility bus")
        answers_throughout(window, 4.0, "during the dial")
        expect(harness.status_text(program.pid, "Internetconnetion lost", timeout=1),
               "the status line still shows the lost connection")
        desktop.screenshot("slow_dial")
        expect(time.monotonic() - dial_started < 20, "all of this within the dial")

        started = time.monotonic()
        desktop.close_window(program.main_window())
        ends_promptly(program, started, "a close during the dial")
        expect_saved(program)
        with open(pids) as f:
            helpers = [int(p) for p in f.read().split()]
        expect(all(gone(p) for p in helpers), f"the dial helper and its child are gone: {helpers}")
        expect(dialer.dialled() == ["call T-Online updetach"], f"one dial: {dialer.dialled()}")


def connected_line(line):
    """Online from the start, with a host route to the ISP that the upload takes out."""
    line.machine_ip("route", "add", "default", "via", Line.ISP)
    line.machine_ip("route", "add", Line.ISP + "/32", "dev", "line", "proto", "static", "metric", "5")
    return line.machine_ip("route", "show").stdout


def wait_for_listener(line, port):
    probe = f"import socket; socket.create_connection(('{Line.ISP}', {port}), 1)"
    harness.wait_for("the server to listen", lambda: harness.run(
        "ip", "netns", "exec", line.isp.name, "/usr/bin/python3", "-c", probe, check=False).returncode == 0)


def dropped_dns():
    with harness.session() as (desktop, namespace, folder), Line(namespace) as line:
        table_before = connected_line(line)
        # The program's resolver asks the ISP, which drops every question.
        etc = os.path.join("/etc/netns", namespace.name)
        os.makedirs(etc)
        try:
            with open(os.path.join(etc, "resolv.conf"), "w") as f:
                f.write(f"nameserver {Line.ISP}\noptions timeout:5 attempts:2\n")
            for rule in ("add table inet nodns",
                         "add chain inet nodns input { type filter hook input priority 0; }",
                         "add rule inet nodns input udp dport 53 drop",
                         "add rule inet nodns input tcp dport 53 drop"):
                line.isp_exec("nft", rule)
            program = harness.Program(desktop, namespace, os.path.join(folder, "app"))
            write_config(program, server="ftp.isp.test")
            started = time.monotonic()
            program.start()
            window = harness.wait_for("the window on the accessibility bus", lambda: frame(program.pid),
                                      timeout=START_LIMIT, interval=0.02)
            answer_time(window)
            program.main_window(timeout=max(0.1, START_LIMIT - (time.monotonic() - started)))
            took = time.monotonic() - started
            expect(took < START_LIMIT, f"the window appeared and answered {took:.1f} s after the start")
            # Both look-ups of the server's name (the route step's, the upload's) run out.
            answers_throughout(window, 7.0, "during the look-ups")
            desktop.screenshot("dropped_dns")
            started = time.monotonic()
            desktop.close_window(program.main_window())
            ends_promptly(program, started, "a close")
            expect_saved(program)
            table = line.machine_ip("route", "show").stdout
            expect(table == table_before, f"the routing table as before:\n{table}\nnot\n{table_before}")
        finally:
            shutil.rmtree(etc, ignore_errors=True)


def stalled_upload():
    with harness.session() as (desktop, namespace, folder), Line(namespace) as line:
        table_before = connected_line(line)
        # A server that takes the connection (the kernel accepts it) and never says a word.
        server = subprocess.Popen(
            ["ip", "netns", "exec", line.isp.name, "/usr/bin/python3", "-c",
             "import socket, time\n"
             f"s = socket.create_server(('{Line.ISP}', 2121), backlog=8)\n"
             "time.sleep(120)\n"])
        try:
            wait_for_listener(line, 2121)
            program = harness.Program(desktop, namespace, os.path.join(folder, "app"))
            write_config(program, port=2121)
            program.start()
            harness.wait_for("the host route out for the upload",
                             lambda: HOST_ROUTE not in line.machine_ip("route", "show").stdout, timeout=30)
            window = frame(program.pid)
            expect(window is not None, "the main window is on the accessibility bus")
            answers_throughout(window, 3.0, "during the upload")
            expect(HOST_ROUTE not in line.machine_ip("route", "show").stdout, "still uploading")
            started = time.monotonic()
            program.process.send_signal(signal.SIGTERM)
            ends_promptly(program, started, "SIGTERM during the upload")
            expect_saved(program)
            table = line.machine_ip("route", "show").stdout
            expect(table == table_before, f"the routing table as before:\n{table}\nnot\n{table_before}")
        finally:
            server.kill()
            server.wait()


if __name__ == "__main__":
    harness.main({"slow_dial": slow_dial, "dropped_dns": dropped_dns, "stalled_upload": stalled_upload})
