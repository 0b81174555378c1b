"""The real program watching a real line: the connection found at start, traffic metered,
the line lost and dialled again through a test pppd, and dials that fail."""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from harness import Line  # noqa: E402


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def write_config(program, entry="T-Online"):
    # No upload server and no ping target outside the test's own namespaces.
    with open(program.config, "wb") as f:
        f.write(b"[ISP_SystemeName ]=" + entry.encode() + b"\r\n"
                b"[FTPServerAddress]=" + Line.ISP.encode() + b"\r\n"
                b"[PingIPListEntry ]=" + Line.ISP.encode() + b";0\r\n")


def logged_texts(program):
    """The texts of the program's log lines on standard error (Qt's own warnings left out)."""
    stamp = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d (.*)$")
    with open(os.path.join(program.folder, "stderr.log"), "rb") as f:
        lines = f.read().decode("utf-8").splitlines()
    return [m.group(1) for m in map(stamp.match, lines) if m]


def incoming_total(pid):
    # The incoming (blue) total comes first of the two byte labels in reading order.
    totals = [t for t in harness.label_values(pid) if t.endswith(" Bytes")]
    return int(totals[0].split()[0])


def connection_lifecycle():
    with harness.session() as (desktop, namespace, folder), Line(namespace) as line:
        dialer = harness.Dialer(folder)
        # The dial takes a moment and comes back on a point-to-point style route, so the
        # machine's own address becomes the Internet address. Meanwhile the window is painted.
        dialer.peer("T-Online", f"sleep 1\nxwd -root -silent > '{folder}/dialing.xwd'\n"
                                "ip route add default dev line\n")
        line.machine_ip("route", "add", "default", "via", Line.ISP)
        program = harness.Program(desktop, namespace, os.path.join(folder, "app"), dialer)
        write_config(program)
        with program.start(), harness.StatusRecorder(desktop, program.pid, folder) as status:
            pid = program.pid
            status.wait_for("Internetconnection found")
            labels = harness.label_values(pid)
            expect(labels[0] == "IP :  " + Line.ISP, f"the gateway's address: {labels}")
            found_at = labels[1]
            expect(found_at.startswith("since: ") and found_at != "since: 01.01.1900 at 12:00:00",
                   f"the time it was found: {labels}")

            # Real traffic on the line moves the incoming total, its rate and its gauge. The first
            # tick only takes the counters' baseline, later ones count: a total above 0 (the
            # program's own pings answered) says the baseline is there, so what follows counts whole.
            before = harness.wait_for("a first counted total", lambda: incoming_total(pid), timeout=30)
            line.isp_exec("ping", "-q", "-c", "40", "-i", "0.05", "-s", "1400", Line.MACHINE)
            # 40 echo requests of 1400 bytes with ICMP, IP and Ethernet headers came in.
            harness.wait_for("the incoming total to grow",
                             lambda: incoming_total(pid) >= before + 40 * (1400 + 8 + 20 + 14))
            desktop.screenshot("connection_found")

            line.machine_ip("route", "del", "default")
            # The outcome of the dial stands only until the burst it makes due begins.
            status.wait_for("Internetconnection (re)established")
            found_at_index = status.texts().index("Internetconnection found")
            expect(status.texts().index("Internetconnection (re)established") > found_at_index,
                   f"in this order: {status.texts()}")
            expect(dialer.dialled() == ["call T-Online updetach"], f"one dial: {dialer.dialled()}")
            labels = harness.label_values(pid)
            expect(labels[0] == "IP :  " + Line.MACHINE, f"the new address: {labels}")
            expect(labels[1] != found_at, f"a new time: {labels}")
            harness.convert_screenshot(os.path.join(folder, "dialing.xwd"), "dialing")
            desktop.screenshot("reestablished")

            # A new baseline after the dial: the counting goes on from there.
            line.isp_exec("ping", "-q", "-c", "20", "-i", "0.05", "-s", "1400", Line.MACHINE)
            rates = harness.wait_for("the incoming gauge to move",
                                     lambda: [g for g in harness.gauge_values(pid) if g > 0])
            expect(rates, "a gauge shows the rate")
            shown_total = incoming_total(pid)
            desktop.close_window(program.main_window())
            expect(program.wait() == 0, "exit code 0")
            with open(program.config, "rb") as f:
                saved = f.read()
            total = int(saved.split(b"[IncomingTraffic ]=")[1].split(b"\r\n")[0])
            expect(total >= shown_total, f"the totals were saved: {total} < {shown_total}")
            # The same events as lines on standard error, time-stamped, in the order they happened.
            logged = logged_texts(program)
            events = ["Internetconnection found", "IP :  " + Line.ISP, "Internetconnetion lost",
                      "Internetconnection (re)established", "IP :  " + Line.MACHINE]
            at = [logged.index(e) if e in logged else -1 for e in events]
            expect(-1 not in at and at == sorted(at), f"{events} in this order on stderr: {logged}")
            expect(any(t.startswith("Ping burst: " + Line.ISP) for t in logged), f"a burst's tally: {logged}")


def late_route():
    """The dialer returns before its link has the address and the default route (pppd's
    updetach with IPv6CP up first): the connection counts once the route is there."""
    with harness.session() as (desktop, namespace, folder), Line(namespace):
        dialer = harness.Dialer(folder)
        dialer.peer("T-Online", "(sleep 1; ip route add default dev line) >/dev/null 2>&1 &\nexit 0\n")
        program = harness.Program(desktop, namespace, os.path.join(folder, "app"), dialer)
        write_config(program)
        program.start()
        harness.status_text(program.pid, "Internetconnection (re)established")
        labels = harness.label_values(program.pid)
        expect(labels[0] == "IP :  " + Line.MACHINE, f"the link's own address: {labels}")
        expect(labels[1] != "since: 30.12.1899 at 00:00:00", f"the time it was found: {labels}")
        desktop.close_window(program.main_window())
        expect(program.wait() == 0, "exit code 0")
        texts = logged_texts(program)
        expect("Dial of 'T-Online' ended: connected" in texts, f"the dial went well: {texts}")
        expect(dialer.dialled() == ["call T-Online updetach"], f"one dial: {dialer.dialled()}")


def failed_dial(entry, peer, text, logged=None, timeout=30.0):
    """No line at start: the first check dials at once, and the dial fails; `logged`, when
    given, is the start of the log line that says how."""
    with harness.session() as (desktop, namespace, folder), Line(namespace):
        dialer = harness.Dialer(folder)
        if peer is not None:
            dialer.peer(entry, peer)
        program = harness.Program(desktop, namespace, os.path.join(folder, "app"), dialer)
        write_config(program, entry)
        program.start()
        harness.status_text(program.pid, text, timeout)
        expect(dialer.dialled() == ([f"call {entry} updetach"] if peer else []),
               f"{entry}: {dialer.dialled()}")
        if logged is not None:
            texts = logged_texts(program)
            expect(any(t.startswith(logged) for t in texts), f"{logged!r} in the log: {texts}")
            expect("Internetconnection (re)established" not in texts, f"nothing announced: {texts}")
        desktop.screenshot("dial_" + entry)
        # The timer runs again after the failed dial: the window still closes through it.
        desktop.close_window(program.main_window())
        expect(program.wait() == 0, "exit code 0")


if __name__ == "__main__":
    harness.main({
        "connection_lifecycle": connection_lifecycle,
        "dial_fails": lambda: failed_dial("T-Online", "exit 1\n", "unknown Error occured"),
        # A name that pppd would read as an option is never passed to it.
        "dial_refused": lambda: failed_dial("-bad", None, "Error: Invalid Parameter"),
        "dial_route_late": late_route,
        # A link without a default route is no connection: the dial failed, and says why.
        "dial_without_route": lambda: failed_dial("T-Online", "exit 0\n", "unknown Error occured",
                                                  "Dial of 'T-Online' ended: failed, code 738: ", timeout=60.0),
    })
