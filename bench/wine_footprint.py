"""The Windows build under Wine: the executable's size, and the idle memory and CPU of
tessarin.exe next to a bare Win32 window with a one-second timer (bench/bare_win32_window.cpp),
both under Wine on one Xvfb, each process measured on its own (the shared wineserver apart).
The program is idle as when connected: its namespace has a default route over a veth into a
second namespace of the benchmark's own (10.77.0.1), which is also its only ping target and its
FTP server (none listens: the one upload at the start fails at once). Offline it would redial
on every tick, and Wine's dial is a stub that answers "connected" at once.

    bench/wine_footprint.py WIN_BUILD_DIR SECONDS   prints a Markdown section
"""
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "wine"))
import wine_harness as wh  # noqa: E402

SETTLE = 5


def cpu_ms(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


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


def main():
    build, seconds = sys.argv[1], int(sys.argv[2])
    os.environ["TESSARIN_WIN_BUILD_DIR"] = build
    wh.WIN_BUILD = build
    exe = os.path.join(build, "tessarin.exe")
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
    with wh.scratch() as folder, wh.Display() as display, wh.harness.Namespace() as ns, \
            line_cls(ns) as line, wh.Prefix(folder, display, ns.name) as prefix:
        line.machine_ip("route", "add", "default", "via", line_cls.ISP)
        processes = {}
        for name, binary in (("tessarin.exe", exe), ("bare Win32 window", os.path.join(build, "bare_window.exe"))):
            place = os.path.join(folder, name.split()[0])
            os.makedirs(place, exist_ok=True)
            shutil.copy2(binary, place)
            if binary == exe:
                with open(os.path.join(place, "VarnConfig.cfg"), "wb") as f:
                    f.write(b"[FTPServerAddress]=" + line_cls.ISP.encode() + b"\r\n"
                            b"[PingIPListEntry ]=" + line_cls.ISP.encode() + b";0\r\n")
            processes[name] = prefix.start(os.path.join(place, os.path.basename(binary)), place,
                                           os.path.join(folder, "wine.log"))
        time.sleep(SETTLE)
        server = wineserver_pid(prefix.path)
        start = {name: cpu_ms(p.pid) for name, p in processes.items()}
        server_start = cpu_ms(server) if server else 0
        time.sleep(seconds)
        rows = []
        for name, p in processes.items():
            used = cpu_ms(p.pid) - start[name]
            rows.append((name, used / seconds, rss_kb(p.pid)))
        server_used = (cpu_ms(server) - server_start) / seconds if server else float("nan")
        for p in processes.values():
            p.kill()
            p.wait()
    print(f"Idle under Wine 8 (`wine64`) for {seconds} s after {SETTLE} s, connected (a default route"
          " into the benchmark's own second namespace):\n")
    print("| process | CPU ms per second | resident memory |")
    print("|---|---:|---:|")
    for name, cpu, rss in rows:
        print(f"| {name} | {cpu:.2f} | {rss / 1024:.1f} MiB |")
    print(f"| the shared wineserver (both) | {server_used:.2f} | |\n")


def WINE_MISSING():
    return wh.WINE is None or wh.WINESERVER is None or shutil.which("Xvfb") is None


if __name__ == "__main__":
    main()
