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

    bench/wine_footprint.py WIN_BUILD_DIR SECONDS OUT.json   (bench/report.py reads it)
"""
import contextlib
import glob
import json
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
    build, seconds, out_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    os.environ["TESSARIN_WIN_BUILD_DIR"] = build
    wh.WIN_BUILD = build
    exe = os.path.join(build, "tessarin.exe")
    peer = os.path.join(build, "bare_window.exe")
    msi = os.path.join(build, "tessarin.msi")
    result = {"seconds": seconds, "settle": SETTLE, "exe_bytes": os.path.getsize(exe),
              "msi_bytes": os.path.getsize(msi) if os.path.exists(msi) else None}

    def write(extra):
        result.update(extra)
        with open(out_path, "w") as f:
            json.dump(result, f, indent=2)
        print(json.dumps(result, indent=2))

    if WINE_MISSING():
        return write({"skipped": "Wine or Xvfb is missing"})
    if os.geteuid() != 0:
        return write({"skipped": "needs root for a network namespace"})
    line_cls = wh.harness.Line
    subjects = (("program", exe, []), ("controls", peer, ["controls"]), ("bare", peer, []))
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
        for name, p in processes.items():
            cpu, woken = sample(p.pid)
            figures = {"cpu_ms_per_s": (cpu - start[name][0]) / seconds,
                       "wakeups_per_s": (woken - start[name][1]) / seconds, "vmrss_kb": rss_kb(p.pid)}
            server = servers[name]
            if server:
                server_cpu, server_woken = sample(server)
                figures["server_cpu_ms_per_s"] = (server_cpu - server_start[name][0]) / seconds
                figures["server_wakeups_per_s"] = (server_woken - server_start[name][1]) / seconds
            result[name] = figures
        for p in processes.values():
            p.kill()
            p.wait()
    write({})


def WINE_MISSING():
    return wh.WINE is None or wh.WINESERVER is None or shutil.which("Xvfb") is None


if __name__ == "__main__":
    main()
