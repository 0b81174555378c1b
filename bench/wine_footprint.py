"""The Windows build under Wine: the executable's size, and the idle CPU, wake-ups and memory
of tessarin.exe next to two yardsticks (bench/bare_win32_window.cpp): a window with the same
controls whose tick makes the same calls and updates the same captions and bars the plain way,
and a bare window with a one-second timer that does nothing. Each runs in a Wine prefix of its
own, so each has its own wineserver, measured with it; all share one Xvfb. A process's figures
are those of all its threads: the scheduler's time on a CPU (/proc/PID/task/*/schedstat), and the
context switches in /proc/PID/task/*/status (voluntary and not) as its wake-ups; VmRSS at the end.
The programs are idle as when connected: their namespace has a default route over a veth into a
second namespace of the benchmark's own (10.77.0.1), which is also tessarin.exe's only ping
target and its FTP server (none listens: the one upload at the start fails at once). Offline it
would redial on every tick, and Wine's dial is a stub that answers "connected" at once.

    bench/wine_footprint.py WIN_BUILD_DIR SECONDS   prints a Markdown section
"""
import contextlib
import glob
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "wine"))
import wine_harness as wh  # noqa: E402

SETTLE = 5


def threads(pid):
    return glob.glob(f"/proc/{pid}/task/*")


def cpu_ms(pid):
    """Time on a CPU in ms, from the scheduler's nanoseconds: /proc/PID/stat counts in 10 ms
    ticks, too coarse for a process that is idle most of a second."""
    total = 0
    for task in threads(pid):
        try:
            total += int(open(f"{task}/schedstat").read().split()[0])
        except (OSError, ValueError, IndexError):
            continue  # a thread that ended meanwhile
    return total / 1e6


def wakeups(pid):
    total = 0
    for task in threads(pid):
        try:
            for line in open(f"{task}/status"):
                if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                    total += int(line.split()[1])
        except OSError:
            continue
    return total


def rss_kb(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def wineserver_pid(prefix_path):
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            cmd = open(f"/proc/{pid}/cmdline", "rb").read()
            env = open(f"/proc/{pid}/environ", "rb").read()
        except OSError:
            continue
        if b"wineserver" in cmd and b"WINEPREFIX=" + prefix_path.encode() + b"\0" in env:
            return int(pid)
    return None


def sample(pid):
    return cpu_ms(pid), wakeups(pid)


def main():
    build, seconds = sys.argv[1], int(sys.argv[2])
    os.environ["TESSARIN_WIN_BUILD_DIR"] = build
    wh.WIN_BUILD = build
    exe = os.path.join(build, "tessarin.exe")
    peer = os.path.join(build, "bare_window.exe")
    size = os.path.getsize(exe)
    msi = os.path.join(build, "tessarin.msi")
    print("## The Windows build\n")
    print(f"`tessarin.exe` (x86-64, static, stripped): {size / 1024:.0f} KiB"
          + (f"; `tessarin.msi`: {os.path.getsize(msi) / 1024:.0f} KiB" if os.path.exists(msi) else "") + "\n")
    if WINE_MISSING():
        print("Idle footprint under Wine skipped: Wine or Xvfb is missing.\n")
        return
    if os.geteuid() != 0:
        print("Idle footprint under Wine skipped: needs root for a network namespace.\n")
        return
    line_cls = wh.harness.Line
    subjects = (("tessarin.exe", exe, []),
                ("window with the same controls and updates", peer, ["controls"]),
                ("bare Win32 window", peer, []))
    with wh.scratch() as folder, wh.Display() as display, wh.harness.Namespace() as ns, \
            line_cls(ns) as line, contextlib.ExitStack() as stack:
        line.machine_ip("route", "add", "default", "via", line_cls.ISP)
        processes, servers = {}, {}
        for k, (name, binary, args) in enumerate(subjects):
            place = os.path.join(folder, f"subject{k}")
            os.makedirs(place)
            prefix = stack.enter_context(wh.Prefix(place, display, ns.name))
            shutil.copy2(binary, place)
            if binary == exe:
                with open(os.path.join(place, "VarnConfig.cfg"), "wb") as f:
                    f.write(b"[FTPServerAddress]=" + line_cls.ISP.encode() + b"\r\n"
                            b"[PingIPListEntry ]=" + line_cls.ISP.encode() + b";0\r\n")
            processes[name] = subprocess.Popen(
                prefix.argv([wh.WINE, os.path.join(place, os.path.basename(binary))] + args), env=prefix.env,
                cwd=place, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=open(os.path.join(folder, f"wine{k}.log"), "ab"))
            servers[name] = prefix.path
        time.sleep(SETTLE)
        servers = {name: wineserver_pid(path) for name, path in servers.items()}
        start = {name: sample(p.pid) for name, p in processes.items()}
        server_start = {name: sample(pid) for name, pid in servers.items() if pid}
        time.sleep(seconds)
        rows = []
        for name, p in processes.items():
            cpu, woken = sample(p.pid)
            server = servers[name]
            if server:
                server_cpu, server_woken = sample(server)
                server_figures = ((server_cpu - server_start[name][0]) / seconds,
                                  (server_woken - server_start[name][1]) / seconds)
            else:
                server_figures = (float("nan"), float("nan"))
            rows.append((name, (cpu - start[name][0]) / seconds, (woken - start[name][1]) / seconds,
                         rss_kb(p.pid)) + server_figures)
        for p in processes.values():
            p.kill()
            p.wait()
    print(f"Idle under Wine 8 (`wine64`) for {seconds} s after {SETTLE} s, connected (a default route"
          " into the benchmark's own second namespace), each program in a prefix of its own; CPU and"
          " wake-ups per second of all the process's threads, and of its prefix's wineserver:\n")
    print("| process | CPU ms per second | wake-ups per second | resident memory | its wineserver: CPU ms per second | its wineserver: wake-ups per second |")
    print("|---|---:|---:|---:|---:|---:|")
    for name, cpu, woken, rss, server_cpu, server_woken in rows:
        print(f"| {name} | {cpu:.2f} | {woken:.1f} | {rss / 1024:.1f} MiB | {server_cpu:.2f} | {server_woken:.1f} |")
    ours, peer_row = rows[0], rows[1]
    print()
    print(f"tessarin.exe / the window with the same controls and updates: CPU {ratio(ours[1], peer_row[1])},"
          f" wake-ups {ratio(ours[2], peer_row[2])}; with their wineservers: CPU"
          f" {ratio(ours[1] + ours[4], peer_row[1] + peer_row[4])}, wake-ups"
          f" {ratio(ours[2] + ours[5], peer_row[2] + peer_row[5])}.\n")


def ratio(a, b):
    return f"{a / b:.2f}" if b else "—"


def WINE_MISSING():
    return wh.WINE is None or wh.WINESERVER is None or shutil.which("Xvfb") is None


if __name__ == "__main__":
    main()
