#!/usr/bin/env python3
"""How long the window keeps a screen reader waiting while the program waits on the outside
world: the real program on its own display and in namespaces of its own (tests/e2e/harness.py),
asked over the accessibility bus for its window's extents (a question the program answers
itself each time, no cache) back to back, 5 ms apart, for the whole measured stretch. The
figure is the longest time one question waited for its answer.

    bench/responsiveness.py idle|dial|upload OUT.json

idle: online, nothing to do, 10 s. dial: the line lost and a dialer that takes 25 s, 22 s of
it measured. upload: an FTP server that accepts and never answers (the upload waits out its
10 s response time-out), 9 s of it measured. Needs root; writes {"skipped": why} otherwise.
"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import harness  # noqa: E402
from harness import Line  # noqa: E402

HOST_ROUTE = f"{Line.ISP} dev line proto static scope link metric 5"


def config(program, port):
    with open(program.config, "wb") as f:
        f.write(b"[ISP_SystemeName ]=T-Online\r\n"
                b"[FTPServerAddress]=" + Line.ISP.encode() + b"\r\n"
                b"[FTPServerPort   ]=" + str(port).encode() + b"\r\n"
                b"[PingIPListEntry ]=" + Line.ISP.encode() + b";0\r\n")


def frame(pid):
    app = harness.accessible_app(pid)
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is not None and window.name == harness.CAPTION:
            return window
    return None


def measure(pid, seconds):
    import pyatspi
    window = harness.wait_for("the window", lambda: frame(pid), timeout=30)
    waits = []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        start = time.monotonic()
        window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        waits.append(time.monotonic() - start)
        time.sleep(0.005)
    waits.sort()
    return {"seconds": seconds, "questions": len(waits), "longest_ms": waits[-1] * 1000,
            "median_ms": waits[len(waits) // 2] * 1000,
            "p99_ms": waits[min(len(waits) - 1, int(len(waits) * 0.99))] * 1000}


def idle():
    with harness.session() as (desktop, namespace, folder), Line(namespace) as line:
        line.machine_ip("route", "add", "default", "via", Line.ISP)
        program = harness.Program(desktop, namespace, os.path.join(folder, "app"))
        config(program, 2121)  # nothing listens: the start's upload is refused at once
        program.start()
        program.main_window()
        time.sleep(2)
        try:
            return measure(program.pid, 10)
        finally:
            program.process.terminate()
            program.wait()


def dial():
    with harness.session() as (desktop, namespace, folder), Line(namespace) as line:
        dialer = harness.Dialer(folder)
        started = os.path.join(folder, "dialing")
        dialer.peer("T-Online", f"touch '{started}'\nsleep 25\nip route add default dev line\n")
        program = harness.Program(desktop, namespace, os.path.join(folder, "app"), dialer)
        config(program, 2121)
        program.start()
        harness.wait_for("the dial", lambda: os.path.exists(started), timeout=30)
        try:
            return measure(program.pid, 22)
        finally:
            program.process.terminate()
            program.wait()


def upload():
    with harness.session() as (desktop, namespace, folder), Line(namespace) as line:
        line.machine_ip("route", "add", "default", "via", Line.ISP)
        line.machine_ip("route", "add", Line.ISP + "/32", "dev", "line", "proto", "static", "metric", "5")
        server = subprocess.Popen(
            ["ip", "netns", "exec", line.isp.name, "/usr/bin/python3", "-c",
             f"import socket, time\ns = socket.create_server(('{Line.ISP}', 2121), backlog=8)\ntime.sleep(120)\n"])
        try:
            probe = f"import socket; socket.create_connection(('{Line.ISP}', 2121), 1)"
            harness.wait_for("the server to listen", lambda: harness.run(
                "ip", "netns", "exec", line.isp.name, "/usr/bin/python3", "-c", probe, check=False).returncode == 0)
            program = harness.Program(desktop, namespace, os.path.join(folder, "app"))
            config(program, 2121)
            program.start()
            harness.wait_for("the upload", lambda: HOST_ROUTE not in line.machine_ip("route", "show").stdout,
                             timeout=30, interval=0.02)
            try:
                return measure(program.pid, 9)
            finally:
                program.process.terminate()
                program.wait()
        finally:
            server.kill()
            server.wait()


def main():
    scenario, out = sys.argv[1], sys.argv[2]
    try:
        result = {"idle": idle, "dial": dial, "upload": upload}[scenario]()
    except SystemExit as skipped:  # the harness skips without root, a display or pppd
        result = {"skipped": f"needs root, Xvfb, openbox, the accessibility bus and ppp (status {skipped.code})"}
    except Exception as failure:  # noqa: BLE001
        result = {"skipped": f"failed: {failure}"}
    with open(out, "w") as f:
        json.dump(result, f)
    print(scenario, result, flush=True)


if __name__ == "__main__":
    main()
