"""The real program pinging over a real line: bursts on the wire to the configured targets
only, in the request layout, outcomes in the status line, the "Ping" button's nine replies,
and the per-target error counts saved at close."""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from harness import Line  # noqa: E402

ANSWERING = Line.ISP
SILENT = "10.77.0.99"  # on the line's subnet, but nobody there answers
APP_TITLE = "Internet Tessarin V2.0"


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def checksum(data):
    total = sum(data[i] | data[i + 1] << 8 for i in range(0, len(data) - 1, 2))
    if len(data) % 2:
        total += data[-1]
    total = (total >> 16) + (total & 0xFFFF)
    total += total >> 16
    return ~total & 0xFFFF


def bursts_and_button():
    with harness.session() as (desktop, namespace, folder), Line(namespace) as line, \
            harness.Sniffer(line, folder) as sniffer, \
            harness.Program(desktop, namespace, os.path.join(folder, "app")) as program:
        line.machine_ip("route", "add", "default", "via", Line.ISP)
        with open(program.config, "wb") as f:
            f.write(b"[FTPServerAddress]=" + Line.ISP.encode() + b"\r\n"
                    b"[PingIPListEntry ]=" + ANSWERING.encode() + b";0\r\n"
                    b"[PingIPListEntry ]=" + SILENT.encode() + b";5\r\n")
        program.start()
        pid = program.pid
        with harness.StatusRecorder(desktop, pid, folder) as status:
            reply = re.compile(r"^(\d): ping " + re.escape(ANSWERING) + r" in -?\d+ms$")

            # The start-up burst: replies counted down in the status line.
            harness.shown(pid, "status bar", lambda t: bool(reply.match(t)), timeout=60)
            requests = harness.wait_for("requests on the wire", sniffer.requests)
            for request in requests:
                expect(request["dst"] == ANSWERING, f"only configured targets: {request}")
                icmp = bytes.fromhex(request["icmp"])
                expect(len(icmp) == 12 + 16, f"16 bytes of payload: {request}")
                expect(icmp[0] == 8 and icmp[1] == 0, f"an echo request: {request}")
                expect(icmp[12:] == b"\xa7" * 16, f"the payload: {request}")
                expect(checksum(icmp) == 0, f"a valid checksum: {request}")
            identifiers = {bytes.fromhex(r["icmp"])[4:6] for r in requests}
            expect(len(identifiers) == 1, f"one component, one identifier: {identifiers}")
            desktop.screenshot("pings")

            # The button asks for nine replies; each tick sends one request until they are in.
            harness.wait_for("the start-up burst to end",
                             lambda: harness.shown(pid, "status bar", lambda t: t.startswith("0: ping "), 60))
            before = len(sniffer.requests())
            app = harness.accessible_app(pid)
            harness.press(app, "Ping")
            # Counted down from nine: each reply's text stands until the next tick's request.
            harness.shown(pid, "status bar", lambda t: re.match(r"^[1-8]: ping ", t) is not None, timeout=60)
            harness.shown(pid, "status bar", lambda t: t.startswith("0: ping "), timeout=90)
            answered = [r for r in sniffer.requests()[before:] if r["dst"] == ANSWERING]
            expect(len(answered) >= 9, f"nine answered requests: {len(answered)}")

            # The target of each request is drawn at random: more bursts, until one of them had a
            # request to the silent target, whose count the close then saves.
            for _ in range(10):
                if f"pinging {SILENT} ..." in status.texts():
                    break
                mark = len(status.texts())
                harness.press(app, "Ping")
                harness.wait_for("the burst's end",
                                 lambda: any(t.startswith("0: ping ") for t in status.texts()[mark:]), timeout=90)
            desktop.close_window(program.main_window())
            expect(program.wait() == 0, "exit code 0")
            with open(program.config, "rb") as f:
                saved = f.read().split(b"\r\n")
            expect(b"[PingIPListEntry ]=" + ANSWERING.encode() + b";0" in saved,
                   f"the answering target's count went back to 0: {saved[-3:]}")
            silent = [row for row in saved if row.startswith(b"[PingIPListEntry ]=" + SILENT.encode())]
            expect(len(silent) == 1 and int(silent[0].split(b";")[1]) > 5,
                   f"the silent target's unanswered requests were counted: {silent}")


def raw_socket_inodes(line):
    """The inodes of the raw ICMP sockets open in the machine's namespace."""
    table = line.machine_exec("cat", "/proc/net/raw").stdout.splitlines()[1:]
    return {row.split()[9] for row in table if row.split()[1].endswith(":0001")}


def renewal_after_silence():
    """Replies dropped on the way back: after 33 requests without any outcome the component is
    renewed, with a socket of its own, and the pings go on."""
    with harness.session() as (desktop, namespace, folder), Line(namespace) as line, \
            harness.Sniffer(line, folder) as sniffer, \
            harness.Program(desktop, namespace, os.path.join(folder, "app")) as program:
        line.machine_ip("route", "add", "default", "via", Line.ISP)
        line.isp_exec("nft", "add table inet silence")
        line.isp_exec("nft", "add chain inet silence out { type filter hook output priority 0 ; }")
        line.isp_exec("nft", "add rule inet silence out icmp type echo-reply drop")
        # Quick ticks and a burst that never ends, so 33 requests go out in about ten seconds.
        with open(program.config, "wb") as f:
            f.write(b"[IntervalDuration]=300\r\n[PingInterval    ]=0\r\n"
                    b"[FTPServerAddress]=" + Line.ISP.encode() + b"\r\n"
                    b"[PingIPListEntry ]=" + ANSWERING.encode() + b";0\r\n")
        program.start()
        first = harness.wait_for("the component's raw socket", lambda: raw_socket_inodes(line), timeout=20)
        harness.wait_for("33 requests on the wire", lambda: len(sniffer.requests()) >= 33, timeout=60)
        renewed = harness.wait_for("a new raw socket", lambda: raw_socket_inodes(line) - first, timeout=20)
        expect(not (raw_socket_inodes(line) & first), f"the old socket was closed: {first} {renewed}")
        sent = len(sniffer.requests())
        harness.wait_for("requests from the new component", lambda: len(sniffer.requests()) > sent + 2)
        desktop.screenshot("renewal")
        desktop.close_window(program.main_window())
        expect(program.wait() == 0, "exit code 0")


def open_boxes(pid, caption):
    app = harness.accessible_app(pid)
    return [w for w in (app.getChildAtIndex(i) for i in range(app.childCount))
            if w is not None and w.name == caption and w.getRoleName() in ("dialog", "alert")]


def without_icmp_right():
    """Started without CAP_NET_RAW and outside ping_group_range (the namespace's default):
    one "No ICMP available" box for the connection, the fix in the log once, no more tries."""
    with harness.session() as (desktop, namespace, folder), Line(namespace) as line, \
            harness.Sniffer(line, folder) as sniffer, \
            harness.Program(desktop, namespace, os.path.join(folder, "app")) as program:
        line.machine_ip("route", "add", "default", "via", Line.ISP)
        # The copy runs with the raw-socket right taken from every capability set.
        real = program.executable
        program.executable = os.path.join(program.folder, "without-net-raw")
        with open(program.executable, "w") as f:
            f.write(f"#!/bin/sh\nexec setpriv --inh-caps=-net_raw --bounding-set=-net_raw -- '{real}' \"$@\"\n")
        os.chmod(program.executable, 0o755)
        with open(program.config, "wb") as f:
            f.write(b"[IntervalDuration]=300\r\n[FTPServerAddress]=" + Line.ISP.encode() + b"\r\n"
                    b"[PingIPListEntry ]=" + ANSWERING.encode() + b";0\r\n")
        program.start()
        box = harness.message_box(program.pid, APP_TITLE)
        expect(harness.texts(box) and "No ICMP available" in harness.texts(box), harness.texts(box))
        harness.press(box, "OK")
        time.sleep(3)  # ten ticks with a burst due
        expect(open_boxes(program.pid, APP_TITLE) == [], "no second box")
        with open(os.path.join(program.folder, "stderr.log"), encoding="utf-8", errors="replace") as f:
            fixes = [line for line in f if "No ICMP available: allow raw sockets with `sudo setcap "
                     "cap_net_raw+ep " + real + "`" in line and "net.ipv4.ping_group_range" in line]
        expect(len(fixes) == 1, f"the fix is logged once: {fixes}")
        expect(sniffer.requests() == [], "no request on the wire")
        desktop.close_window(program.main_window())
        expect(program.wait() == 0, "exit code 0")


if __name__ == "__main__":
    harness.main({"bursts_and_button": bursts_and_button, "renewal_after_silence": renewal_after_silence,
                  "without_icmp_right": without_icmp_right})
