#!/usr/bin/env python3
"""Turns one run's outputs into results.md: the Google Benchmark JSON of core, routes and
icmp, the footprint (footprint.json, idle and connected), the window's answers (answer-*.json),
the footprint under Wine (wine.json) and the record's section (record.md).

    bench/report.py OUTPUT_FOLDER RESULTS.md

Every ratio is Tessarin's figure over its peer's, both from the same run: below 1 Tessarin
is cheaper (time, CPU, memory); for the throughput row above 1 Tessarin is faster. The first
table holds each figure against its floor or a peer doing the same work; the second the
figures against peers that do other work (a process start, a bare window).
"""
import json
import os
import platform
import subprocess
import sys

UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
SIZES = [10, 1000, 100000, 1000000]


def load(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


class Runs:
    def __init__(self, data):
        self.context = (data or {}).get("context", {})
        self.runs = {}
        for b in (data or {}).get("benchmarks", []):
            # Of repeated benchmarks, the median stands for the figure.
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            self.runs[b["name"]] = b

    def find(self, prefix):
        for name, run in self.runs.items():
            if name == prefix or name.startswith(prefix + "/"):
                return run
        return None

    def seconds(self, prefix):
        run = self.find(prefix)
        if run is None or run.get("error_occurred"):
            return None
        return run["real_time"] * UNITS[run["time_unit"]]

    def counter(self, prefix, key):
        run = self.find(prefix)
        if run is None or run.get("error_occurred") or key not in run:
            return None
        return run[key]

    def why_missing(self, prefix):
        run = self.find(prefix)
        if run is None:
            return "not run"
        return run.get("error_message", "failed")


def fmt_time(seconds):
    if seconds is None:
        return "—"
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:.3g} {unit}"
    return f"{seconds / 1e-9:.3g} ns"


def ratio(a, b):
    if a is None or b is None or b == 0:
        return "—"
    r = a / b
    return f"{r:.3g}"


def machine():
    model = cores = "?"
    try:
        for line in subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines():
            key, _, value = line.partition(":")
            if key.strip() == "Model name":
                model = value.strip()
            if key.strip() == "CPU(s)":
                cores = value.strip()
    except OSError:
        pass
    memory = "?"
    try:
        with open("/proc/meminfo") as f:
            kb = int(f.readline().split()[1])
            memory = f"{kb / 1024 / 1024:.0f} GiB"
    except (OSError, ValueError, IndexError):
        pass
    debian = "?"
    try:
        with open("/etc/debian_version") as f:
            debian = f.read().strip()
    except OSError:
        pass
    return f"{model} (lscpu model name), {cores} CPUs, {memory} memory, Linux {platform.release()}; Debian {debian}"


def versions():
    """The Debian packages whose code is measured or compared with, at their installed versions."""
    names = ["qt6-base-dev", "libbenchmark-dev", "iproute2", "iputils-ping", "sed", "vnstat", "inadyn",
             "wine64", "g++-mingw-w64-x86-64-posix"]
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f", "${Package} ${Version}\n", *names],
                             capture_output=True, text=True).stdout
    except OSError:
        return "?"
    return ", ".join(line for line in out.splitlines() if line)


def main():
    folder, out_path = sys.argv[1], sys.argv[2]
    core = Runs(load(os.path.join(folder, "core.json")))
    routes = Runs(load(os.path.join(folder, "routes.json")))
    icmp = Runs(load(os.path.join(folder, "icmp.json")))
    footprint = load(os.path.join(folder, "footprint.json")) or {"skipped": "not run"}
    wine = load(os.path.join(folder, "wine.json")) or {"skipped": "not run"}
    notes = []
    headline = []
    side = []
    for name in ("core", "routes", "icmp"):
        if load(os.path.join(folder, name + ".json")) is None:
            notes.append(f"{name}_bench: no results (it needs root for namespaces, or it failed: see its output)")

    def row(table, figure, ours, peer, r, goal=""):
        table.append(f"| {figure} | {ours} | {peer} | {r} |" + (f" {goal} |" if table is headline else ""))

    # ---- the routing table ----------------------------------------------------------------
    ticks = {}
    for n in SIZES:
        tick = routes.seconds(f"ConnectedTick/{n}")
        bare = routes.seconds(f"TickSystemCalls/{n}")
        ticks[n] = tick
        if tick is None:
            notes.append(f"connected tick at {n:,} routes: {routes.why_missing(f'ConnectedTick/{n}')}")
        row(headline, f"connected tick (CheckConnection + UpdateTraffic), {n:,} routes / its system calls "
            "(one RTM_GETLINK for the line + one recv on an empty netlink socket)",
            fmt_time(tick), fmt_time(bare), ratio(tick, bare))
    # What the line's record adds to it (goal: the heartbeat within 5 %).
    for n in SIZES:
        heartbeat = routes.seconds(f"ConnectedTickHeartbeat/{n}")
        if heartbeat is None:
            notes.append(f"connected tick with the record at {n:,} routes: "
                         f"{routes.why_missing(f'ConnectedTickHeartbeat/{n}')}")
        row(headline, f"connected tick with the line's record, its heartbeat (a tick inside a minute), {n:,} routes / "
            "the same tick without the record", fmt_time(heartbeat), fmt_time(ticks[n]), ratio(heartbeat, ticks[n]), "1.05")
    for n in SIZES:
        dump = routes.seconds(f"RouteDumpSystemCalls/{n}")
        ours = routes.seconds(f"FindInternetAddress/{n}")
        row(headline, f"FindInternetAddress (one sorted table read and walked), {n:,} routes / "
            "one bare RTM_GETROUTE dump of the same table", fmt_time(ours), fmt_time(dump), ratio(ours, dump), "1.1")
    for n in SIZES:
        dump = routes.seconds(f"RouteDumpSystemCalls/{n}")
        step = routes.seconds(f"PublishRouteStep/{n}")
        record = routes.seconds(f"RouteRecordWrite/{n}")
        less = step - record if step is not None and record is not None else None
        row(headline, f"route step of PublishStatistics (table read, host route out and back; FTP fails at once) "
            f"less the record's write ({fmt_time(record)}), {n:,} routes / one bare RTM_GETROUTE dump",
            fmt_time(less), fmt_time(dump), ratio(less, dump), "1.3")

    for n in SIZES:
        with_record = routes.seconds(f"ConnectedTickRecorded/{n}")
        row(side, f"connected tick with the line's record, the minute's synced write (on /var/tmp) spread over its 60 ticks, "
            f"{n:,} routes / the same tick without the record", fmt_time(with_record), fmt_time(ticks[n]),
            ratio(with_record, ticks[n]))
    row(side, "connected tick at 1,000,000 routes / connected tick at 10 routes",
        fmt_time(ticks[1000000]), fmt_time(ticks[10]), ratio(ticks[1000000], ticks[10]))
    for n in SIZES:
        dump = routes.seconds(f"RouteDumpSystemCalls/{n}")
        first = routes.seconds(f"FindInternetAddressFirstRead/{n}")
        row(side, f"FindInternetAddress as a run's first reading (sockets opened, addresses dumped too), {n:,} routes / "
            "one bare RTM_GETROUTE dump", fmt_time(first), fmt_time(dump), ratio(first, dump))
    for n in SIZES:
        dump = routes.seconds(f"RouteDumpSystemCalls/{n}")
        changes = routes.seconds(f"RouteChangeSystemCalls/{n}")
        step = routes.seconds(f"PublishRouteStep/{n}")
        record = routes.seconds(f"RouteRecordWrite/{n}")
        less = step - record if step is not None and record is not None else None
        floor = dump + changes if dump is not None and changes is not None else None
        row(side, f"route step less the record's write, {n:,} routes / its floor: one bare dump ({fmt_time(dump)}) "
            f"and the two bare route changes ({fmt_time(changes)}, the host route out and back on a kept socket)",
            fmt_time(less), fmt_time(floor), ratio(less, floor))
    for label, name in (("FindInternetAddress", "FindInternetAddress"),
                        ("route step of PublishStatistics (with the record's write)", "PublishRouteStep")):
        for n in SIZES:
            ours = routes.seconds(f"{name}/{n}")
            peer = routes.seconds(f"IpRouteShow/{n}")
            row(side, f"{label} in process, {n:,} routes / `ip -n NS route show >/dev/null` "
                "(a process started, the table dumped and printed)", fmt_time(ours), fmt_time(peer), ratio(ours, peer))

    # ---- the configuration file and the report ---------------------------------------------
    read = core.seconds("ReadConfigFileLargest")
    read_peer = core.seconds("ReadSameBytes")
    row(headline, "ReadConfigFile (read and ApplyConfigText), 256 targets + 10,000 template lines / "
        "open + read + close of the same file", fmt_time(read), fmt_time(read_peer), ratio(read, read_peer))
    write = core.seconds("WriteConfigFileLargest")
    write_peer = core.seconds("ReplaceWithSameBytes")
    row(headline, "WriteConfigFile (FormatConfigText and a durable replace), same state / the same bytes written "
        "to a private temp file, fsync, rename, fsync of the folder", fmt_time(write), fmt_time(write_peer),
        ratio(write, write_peer))
    expand_time = core.seconds("FormatStatisticReportLong")
    floor = core.seconds("ScanAndCopySameText")
    row(headline, "FormatStatisticReport over 10,005 template lines (default template, every placeholder) / "
        "one pass over the same text into one reserved string (each line scanned for underscores and "
        "appended whole, nothing substituted)", fmt_time(expand_time), fmt_time(floor), ratio(expand_time, floor))
    expand = core.counter("FormatStatisticReportLong", "bytes_per_second")
    sed = core.counter("SedSameSubstitutions", "bytes_per_second")
    row(side, "FormatStatisticReport throughput / one `sed -e s/__X__/v/g ...` process over the same template "
        "in a file (ratio: throughput over throughput, above 1 Tessarin is faster)",
        f"{expand / 1e6:.0f} MB/s ({fmt_time(expand_time)})" if expand else "—",
        f"{sed / 1e6:.0f} MB/s ({fmt_time(core.seconds('SedSameSubstitutions'))})" if sed else "—",
        ratio(expand, sed))

    # ---- the ICMP modes ----------------------------------------------------------------------
    ping = icmp.counter("PingTool", "reported_ms")
    delay = icmp.counter("PingTool", "one_way_delay_ms")
    if delay == 0:
        notes.append("ICMP: vde_switch/wirefilter missing (Debian package vde2): measured without delay")
    ping_wakeups = icmp.counter("PingTool", "wakeups_per_echo")
    for mode, name in ((1, "IcmpMode1RawSocket"), (0, "IcmpMode0DatagramSocket")):
        ours = icmp.counter(name, "reported_ms")
        if ours is None:
            notes.append(f"ICMP mode {mode}: {icmp.why_missing(name)}")
        kind = "raw socket" if mode == 1 else "datagram socket, the ICMP library"
        row(headline, f"round trip reported by ICMP mode {mode} ({kind}), mean of a burst's 20 requests over a veth "
            f"delayed {delay or 0:g} ms each way / `ping -c 20 -i 0.2 -s 16`'s mean over the same line",
            f"{ours:.2f} ms" if ours is not None else "—", f"{ping:.2f} ms" if ping is not None else "—",
            ratio(ours, ping))
        wakeups = icmp.counter(name, "wakeups_per_echo")
        row(headline, f"wake-ups per request, ICMP mode {mode} (voluntary context switches; a request every 200 ms) / "
            "`ping -i 0.2`'s per request", f"{wakeups:.2f}" if wakeups is not None else "—",
            f"{ping_wakeups:.2f}" if ping_wakeups is not None else "—", ratio(wakeups, ping_wakeups))

    # ---- the footprint, idle and connected ------------------------------------------------
    def mib(kb):
        return f"{kb / 1024:.1f} MiB"

    if "skipped" in footprint:
        notes.append(f"footprint: {footprint['skipped']}")
    else:
        seconds = footprint["seconds"]
        hz = footprint["clk_tck"]

        def per_tick(x):
            return x["cpu_ns"] / 1e9 / seconds

        def cpu(x):
            return f"{fmt_time(per_tick(x))} ({x['cpu_ticks']} × {1000 / hz:g} ms)"

        def together(a, b):
            return {"cpu_ns": a["cpu_ns"] + b["cpu_ns"], "cpu_ticks": a["cpu_ticks"] + b["cpu_ticks"],
                    "vmrss_kb": a["vmrss_kb"] + b["vmrss_kb"]}

        for phase in ("idle", "connected"):
            f = footprint.get(phase, {})
            for name, x in f.items():
                if x.get("ftp_tls") and name in ("program", "headless"):
                    notes.append(f"footprint ({phase}): {name} maps FTP or TLS libraries while no upload runs: {x['ftp_tls']}")
            p, widgets, bare, floor = f.get("program"), f.get("widgets"), f.get("peer"), f.get("floor")
            same = ("Qt window with the same widgets, its timer updating nothing" if phase == "idle"
                    else "Qt window with the same widgets and the tick's updates each second")
            if p and widgets:
                row(headline, f"window program, {phase}: CPU per tick / {same}", cpu(p), cpu(widgets),
                    ratio(per_tick(p), per_tick(widgets)))
                row(headline, f"window program, {phase}: resident memory / {same}",
                    mib(p["vmrss_kb"]), mib(widgets["vmrss_kb"]), ratio(p["vmrss_kb"], widgets["vmrss_kb"]))
            if p and floor:
                row(headline, f"window program, {phase}: CPU per tick / C poll loop (the tick's requests once a second)",
                    cpu(p), cpu(floor), ratio(per_tick(p), per_tick(floor)))
            if p and bare:
                row(side, f"window program, {phase}: resident memory / bare Qt window with a one-second timer",
                    mib(p["vmrss_kb"]), mib(bare["vmrss_kb"]), ratio(p["vmrss_kb"], bare["vmrss_kb"]))
                row(side, f"window program, {phase}: CPU per tick / bare Qt window with a one-second timer",
                    cpu(p), cpu(bare), ratio(per_tick(p), per_tick(bare)))
            h, meter, publisher = f.get("headless"), f.get("vnstatd"), f.get("inadyn")
            if h is None or meter is None or publisher is None:
                notes.append(f"footprint ({phase}): tessarind and its peers were not measured")
                continue
            both = together(meter, publisher)
            row(headline, f"tessarind, {phase}: CPU per tick / vnstatd + inadyn, side by side", cpu(h), cpu(both),
                ratio(per_tick(h), per_tick(both)))
            row(headline, f"tessarind, {phase}: resident memory / vnstatd + inadyn together", mib(h["vmrss_kb"]),
                f"{mib(both['vmrss_kb'])} ({mib(meter['vmrss_kb'])} + {mib(publisher['vmrss_kb'])})",
                ratio(h["vmrss_kb"], both["vmrss_kb"]))
            if floor:
                row(headline, f"tessarind, {phase}: CPU per tick / C poll loop (the tick's requests once a second)",
                    cpu(h), cpu(floor), ratio(per_tick(h), per_tick(floor)))
                row(side, f"tessarind, {phase}: resident memory / C poll loop", mib(h["vmrss_kb"]),
                    mib(floor["vmrss_kb"]), ratio(h["vmrss_kb"], floor["vmrss_kb"]))

    # ---- the Windows build under Wine ---------------------------------------------------------
    wine_lines = []
    if "skipped" in wine:
        notes.append(f"footprint under Wine: {wine['skipped']}")
    if all(k in wine for k in ("program", "controls", "bare")):
        ours, same, bare = wine["program"], wine["controls"], wine["bare"]
        when = "under Wine, connected"
        row(headline, f"tessarin.exe {when}: CPU per second / Win32 window with the same controls "
            "making the tick's calls and updates",
            f"{ours['cpu_ms_per_s']:.2f} ms", f"{same['cpu_ms_per_s']:.2f} ms", ratio(ours["cpu_ms_per_s"], same["cpu_ms_per_s"]))
        row(headline, f"tessarin.exe {when}: wake-ups per second / the same-controls Win32 window",
            f"{ours['wakeups_per_s']:.1f}", f"{same['wakeups_per_s']:.1f}", ratio(ours["wakeups_per_s"], same["wakeups_per_s"]))
        row(headline, f"tessarin.exe {when}: resident memory / the same-controls Win32 window",
            mib(ours["vmrss_kb"]), mib(same["vmrss_kb"]), ratio(ours["vmrss_kb"], same["vmrss_kb"]))
        if "server_cpu_ms_per_s" in ours and "server_cpu_ms_per_s" in same:
            a = ours["cpu_ms_per_s"] + ours["server_cpu_ms_per_s"]
            b = same["cpu_ms_per_s"] + same["server_cpu_ms_per_s"]
            row(side, f"tessarin.exe with its wineserver {when}: CPU per second / the same-controls window with its wineserver",
                f"{a:.2f} ms", f"{b:.2f} ms", ratio(a, b))
            a = ours["wakeups_per_s"] + ours["server_wakeups_per_s"]
            b = same["wakeups_per_s"] + same["server_wakeups_per_s"]
            row(side, f"tessarin.exe with its wineserver {when}: wake-ups per second / the same-controls window with its wineserver",
                f"{a:.1f}", f"{b:.1f}", ratio(a, b))
        row(side, f"tessarin.exe {when}: CPU per second / bare Win32 window with a timer that does nothing",
            f"{ours['cpu_ms_per_s']:.2f} ms", f"{bare['cpu_ms_per_s']:.2f} ms", ratio(ours["cpu_ms_per_s"], bare["cpu_ms_per_s"]))
        wine_lines = [
            "",
            f"Under Wine, per process ({wine['seconds']} s after {wine['settle']} s; each in a prefix of its own, "
            "with its own wineserver):",
            "",
            "| process | CPU ms per second | wake-ups per second | resident memory | its wineserver: CPU ms per second | its wineserver: wake-ups per second |",
            "|---|---:|---:|---:|---:|---:|",
        ]
        for name, label in (("program", "tessarin.exe"), ("controls", "Win32 window with the same controls and updates"),
                            ("bare", "bare Win32 window")):
            x = wine[name]
            wine_lines.append(f"| {label} | {x['cpu_ms_per_s']:.2f} | {x['wakeups_per_s']:.1f} | {mib(x['vmrss_kb'])} | "
                              f"{x.get('server_cpu_ms_per_s', float('nan')):.2f} | {x.get('server_wakeups_per_s', float('nan')):.1f} |")
    if "exe_bytes" in wine:
        wine_lines += ["", f"`tessarin.exe` (x86-64, mingw-w64, static, Release, no debug information): "
                       f"{wine['exe_bytes'] / 1024:.0f} KiB"
                       + (f"; `tessarin.msi` (wixl): {wine['msi_bytes'] / 1024:.0f} KiB" if wine.get("msi_bytes") else "") + "."]

    # ---- the window's answers while the program waits ----------------------------------------
    answers = {s: load(os.path.join(folder, f"answer-{s}.json")) or {"skipped": "not run"}
               for s in ("idle", "dial", "upload")}
    for scenario, what in (("dial", "during a 25 s dial"), ("upload", "during a 10 s stalled upload")):
        ours, peer = answers[scenario], answers["idle"]
        for name, a in ((scenario, ours), ("idle", peer)):
            if "skipped" in a:
                notes.append(f"window answering ({name}): {a['skipped']}")
        a = ours.get("longest_ms")
        b = peer.get("longest_ms")
        row(headline, f"longest wait for the window's answer over the accessibility bus {what} / the same while idle "
            "(questions 5 ms apart; median and count in brackets)",
            f"{a:.1f} ms ({ours['median_ms']:.1f} ms, {ours['questions']})" if a is not None else "—",
            f"{b:.1f} ms ({peer['median_ms']:.1f} ms, {peer['questions']})" if b is not None else "—",
            ratio(a, b), "under 100 ms")

    # What the route figures are made of.
    parts = []
    for n in SIZES:
        parts.append(f"| {n:,} | {fmt_time(routes.seconds(f'ConnectedState/{n}'))} | "
                     f"{fmt_time(routes.seconds(f'InterfaceCounters/{n}'))} | "
                     f"{fmt_time(routes.seconds(f'ForwardTableRead/{n}'))} | "
                     f"{fmt_time(routes.seconds(f'RouteRecordWrite/{n}'))} | "
                     f"{fmt_time(routes.seconds(f'RouteDumpSystemCalls/{n}'))} |")

    def load_at_start(r):
        load = r.context.get("load_avg") or []
        return f"{load[0]:.3g}" if load else "?"

    loads = ", ".join(load_at_start(r) for r in (core, routes, icmp))
    footprint_prose = []
    if "seconds" in footprint:
        footprint_prose = [
            f"The footprint rows: every process side by side in the benchmark's own namespace, {footprint['seconds']} s",
            "each phase, started anew for each. Idle is offline: the line's interface is there, with no default route and",
            "nothing answering on its far end. Connected: a default route over that line to a second namespace that",
            "holds the FTP server, the ping target and inadyn's page, measured after each Tessarin copy's first upload.",
            "CPU per tick is the scheduler's time of all the process's threads per second (/proc/PID/task/*/schedstat);",
            f"in brackets the utime+stime clock ticks ({1000 / footprint['clk_tck']:g} ms each) over the whole window. Resident memory is",
            "VmRSS at the end. The C poll loop (`bench/poll_loop.c`) reads the route and link notifications each second",
            "and, while connected, makes one RTM_GETLINK for the line's counters: the floor of the tick.",
        ]
    if all(k in wine for k in ("program", "controls")):
        footprint_prose += [
            "",
            f"Under Wine: each program for {wine['seconds']} s in a Wine prefix of its own, connected (a default route into",
            "the benchmark's own second namespace); CPU and wake-ups (context switches) of all its threads, per second.",
            "The same-controls window (`bench/bare_win32_window.cpp controls`) makes the tick's calls",
            "(InternetGetConnectedState, GetIfEntry) and sets the same captions and bars the plain way.",
        ]

    record = ""
    try:
        with open(os.path.join(folder, "record.md")) as f:
            record = f.read().strip()
    except OSError:
        notes.append("the line's record: not run")

    lines = [
        "# Benchmark results",
        "",
        f"Machine: {machine()}. Packages: {versions()}.",
        "",
        f"Load average (1 min) as core_bench, routes_bench and icmp_bench started: {loads}; the machine was "
        "shared with other jobs.",
        "",
        "Every figure below is from one run of `make bench` (`bench/run.sh`: a Release build in `build-bench/`,",
        "every benchmark once; the configuration, report and route figures are medians of three repetitions).",
        "Each row reads \"X / Y\": Tessarin's figure X over its peer's Y, both measured in that run; ratio = X / Y,",
        "below 1 Tessarin costs less (for the throughput row, above 1 it is faster). The goal, where there is",
        "one, is for the ratio, or for X where it names a time.",
        "",
        *footprint_prose,
        "",
        "## Each figure against its floor or a peer doing the same work",
        "",
        "| X / Y | X | Y | ratio | goal |",
        "|---|---|---|---|---|",
        *headline,
        "",
        "## Side figures: against peers doing other work",
        "",
        "| X / Y | X | Y | ratio |",
        "|---|---|---|---|",
        *side,
        *wine_lines,
        "",
        "What the route figures are made of:",
        "",
        "| routes | InternetGetConnectedState | GetIfEntry | GetIpForwardTable (one sorted table) | the record's write | bare RTM_GETROUTE dump |",
        "|---|---|---|---|---|---|",
        *parts,
        "",
        f"ApplyConfigText alone: {fmt_time(core.seconds('ApplyConfigTextLargest'))}; "
        f"FormatConfigText alone: {fmt_time(core.seconds('FormatConfigTextLargest'))}; "
        f"file: {core.counter('ApplyConfigTextLargest', 'file_bytes') or 0:,.0f} bytes.",
    ]
    if record:
        lines += ["", record]
    if notes:
        lines += ["", "Not measured or measured differently:", ""] + [f"- {n}" for n in notes]
    with open(out_path, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
