#!/usr/bin/env python3
"""Turns one run's outputs (Google Benchmark JSON and the idle footprint) into results.md.

    bench/report.py OUTPUT_FOLDER RESULTS.md

Every ratio is Tessarin's figure over its peer's, both from the same run: below 1 Tessarin
is cheaper (time, CPU, memory); for the throughput row above 1 Tessarin is faster.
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
        self.runs = {}
        for b in (data or {}).get("benchmarks", []):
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
    return f"{model}, {cores} CPUs, {memory} memory, Linux {platform.release()}"


def main():
    folder, out_path = sys.argv[1], sys.argv[2]
    core = Runs(load(os.path.join(folder, "core.json")))
    routes = Runs(load(os.path.join(folder, "routes.json")))
    icmp = Runs(load(os.path.join(folder, "icmp.json")))
    idle = load(os.path.join(folder, "idle.json")) or {"skipped": "not run"}
    notes = []
    rows = []
    for name in ("core", "routes", "icmp"):
        if load(os.path.join(folder, name + ".json")) is None:
            notes.append(f"{name}_bench: no results (it needs root for namespaces, or it failed: see its output)")

    def row(figure, ours, peer, r):
        rows.append(f"| {figure} | {ours} | {peer} | {r} |")

    # The connected tick against its bare system calls, at each table size.
    ticks = {}
    for n in SIZES:
        tick = routes.seconds(f"ConnectedTick/{n}")
        bare = routes.seconds(f"TickSystemCalls/{n}")
        ticks[n] = tick
        if tick is None:
            notes.append(f"connected tick at {n:,} routes: {routes.why_missing(f'ConnectedTick/{n}')}")
        row(f"connected tick (CheckConnection + UpdateTraffic), {n:,} routes / RTM_GETLINK for one index + recv on an empty netlink socket",
            fmt_time(tick), fmt_time(bare), ratio(tick, bare))
    # What the line's record adds to it (goal: within 5 %).
    for n in SIZES:
        with_record = routes.seconds(f"ConnectedTickRecorded/{n}")
        if with_record is None:
            notes.append(f"connected tick with the record at {n:,} routes: "
                         f"{routes.why_missing(f'ConnectedTickRecorded/{n}')}")
        heartbeat = routes.seconds(f"ConnectedTickHeartbeat/{n}")
        row(f"connected tick with the line's heartbeat (a tick inside a minute), {n:,} routes / the same tick without the record",
            fmt_time(heartbeat), fmt_time(ticks[n]), ratio(heartbeat, ticks[n]))
        row(f"connected tick with the line's record, the minute's synced write spread over its 60 ticks, {n:,} routes / the same tick without the record",
            fmt_time(with_record), fmt_time(ticks[n]), ratio(with_record, ticks[n]))
    row("connected tick growth: tick at 100,000 routes / tick at 10 routes",
        fmt_time(ticks[100000]), fmt_time(ticks[10]), ratio(ticks[100000], ticks[10]))

    # The two table walks against one bare RTM_GETROUTE dump of the same table, and against `ip`.
    for n in SIZES:
        dump = routes.seconds(f"RouteDumpSystemCalls/{n}")
        ours = routes.seconds(f"FindInternetAddress/{n}")
        row(f"FindInternetAddress (the announcement's one sorted table and its walk), {n:,} routes / one bare RTM_GETROUTE dump",
            fmt_time(ours), fmt_time(dump), ratio(ours, dump))
        first = routes.seconds(f"FindInternetAddressFirstRead/{n}")
        row(f"FindInternetAddress as a run's first reading (sockets opened, addresses dumped), {n:,} routes / one bare RTM_GETROUTE dump",
            fmt_time(first), fmt_time(dump), ratio(first, dump))
    for n in SIZES:
        dump = routes.seconds(f"RouteDumpSystemCalls/{n}")
        step = routes.seconds(f"PublishRouteStep/{n}")
        record = routes.seconds(f"RouteRecordWrite/{n}")
        less = step - record if step is not None and record is not None else None
        row(f"route step of PublishStatistics (table read, host route out by that reading's message, put back; FTP fails at once) "
            f"less the record's write ({fmt_time(record)}), {n:,} routes / one bare RTM_GETROUTE dump",
            fmt_time(less), fmt_time(dump), ratio(less, dump))
    for label, name in (("FindInternetAddress", "FindInternetAddress"),
                        ("route step of PublishStatistics (table read, remove, put back; FTP fails at once)", "PublishRouteStep")):
        for n in SIZES:
            ours = routes.seconds(f"{name}/{n}")
            peer = routes.seconds(f"IpRouteShow/{n}")
            row(f"{label}, {n:,} routes / `ip -n NS route show >/dev/null`", fmt_time(ours), fmt_time(peer), ratio(ours, peer))

    read = core.seconds("ReadConfigFileLargest")
    read_peer = core.seconds("ReadSameBytes")
    row("ReadConfigFile (ApplyConfigText), 256 targets + 10,000 template lines / open + read + close of the same file",
        fmt_time(read), fmt_time(read_peer), ratio(read, read_peer))
    write = core.seconds("WriteConfigFileLargest")
    write_peer = core.seconds("ReplaceWithSameBytes")
    row("WriteConfigFile (FormatConfigText), same state / the same bytes to a private temp file, fsync, rename, fsync of the folder",
        fmt_time(write), fmt_time(write_peer), ratio(write, write_peer))

    expand = core.counter("FormatStatisticReportLong", "bytes_per_second")
    sed = core.counter("SedSameSubstitutions", "bytes_per_second")
    row("report expansion throughput: FormatStatisticReport over 10,005 template lines (default template, every placeholder) / one `sed -e s/__X__/v/g ...` process over the same file (ratio: Tessarin's throughput over sed's)",
        f"{expand / 1e6:.0f} MB/s ({fmt_time(core.seconds('FormatStatisticReportLong'))})" if expand else "—",
        f"{sed / 1e6:.0f} MB/s ({fmt_time(core.seconds('SedSameSubstitutions'))})" if sed else "—",
        ratio(expand, sed))

    floor = core.seconds("ScanAndCopySameText")
    row("report expansion: FormatStatisticReport over 10,005 template lines / one pass over the same text into one reserved string (each line scanned for underscores and appended whole, nothing substituted)",
        fmt_time(core.seconds("FormatStatisticReportLong")), fmt_time(floor),
        ratio(core.seconds("FormatStatisticReportLong"), floor))

    ping = icmp.counter("PingTool", "reported_ms")
    delay = icmp.counter("PingTool", "one_way_delay_ms")
    if delay == 0:
        notes.append("ICMP: vde_switch/wirefilter missing (Debian package vde2): measured without delay")
    for mode, name in ((1, "IcmpMode1RawSocket"), (0, "IcmpMode0DatagramSocket")):
        ours = icmp.counter(name, "reported_ms")
        if ours is None:
            notes.append(f"ICMP mode {mode}: {icmp.why_missing(name)}")
        kind = "raw socket" if mode == 1 else "datagram socket (ICMP library)"
        row(f"round trip reported by ICMP mode {mode} ({kind}), mean of 20 requests of a burst, veth delayed {delay or 0:g} ms each way / `ping -c 20 -i 0.2 -s 16` mean over the same line",
            f"{ours:.2f} ms" if ours is not None else "—", f"{ping:.2f} ms" if ping is not None else "—",
            ratio(ours, ping))
        wakeups = icmp.counter(name, "wakeups_per_echo")
        ping_wakeups = icmp.counter("PingTool", "wakeups_per_echo")
        row(f"wake-ups per request of a burst, ICMP mode {mode} (voluntary context switches: tick, pause before the echo, reply; a request every 200 ms) / `ping -i 0.2`'s per request",
            f"{wakeups:.2f}" if wakeups is not None else "—", f"{ping_wakeups:.2f}" if ping_wakeups is not None else "—",
            ratio(wakeups, ping_wakeups))

    if "skipped" in idle:
        notes.append(f"connected footprint: {idle['skipped']}")
        row("window program, connected, CPU time per tick / Qt window with the same widgets and updates", "—", "—", "—")
        row("window program, connected, resident memory (VmRSS) / Qt window with the same widgets and updates", "—", "—", "—")
    else:
        seconds = idle["seconds"]
        hz = idle["clk_tck"]
        p, bare = idle["program"], idle["peer"]
        same = idle.get("widgets")

        def per_tick(x):
            return x["cpu_ns"] / 1e9 / seconds

        def stat_text(x):
            return f"{x['cpu_ticks']} × {1000 / hz:g} ms in {seconds} s"

        def mib(kb):
            return f"{kb / 1024:.1f} MiB"

        for name, x in idle.items():
            if isinstance(x, dict) and x.get("ftp_tls") and name in ("program", "headless"):
                notes.append(f"connected footprint: {name} maps FTP or TLS libraries while no upload runs: {x['ftp_tls']}")
        when = f"connected, over {seconds} s after its first upload"
        if same is not None:
            row(f"window program, {when}: CPU time per tick (scheduler ns of all threads; /proc/PID/stat utime+stime in brackets) / Qt window with the same widgets and one-second updates",
                f"{fmt_time(per_tick(p))} ({stat_text(p)})", f"{fmt_time(per_tick(same))} ({stat_text(same)})",
                ratio(per_tick(p), per_tick(same)))
            row(f"window program, {when}: resident memory (VmRSS at the end) / Qt window with the same widgets and one-second updates",
                mib(p["vmrss_kb"]), mib(same["vmrss_kb"]), ratio(p["vmrss_kb"], same["vmrss_kb"]))
        row(f"window program, {when}: resident memory / bare Qt window with a one-second timer",
            mib(p["vmrss_kb"]), mib(bare["vmrss_kb"]), ratio(p["vmrss_kb"], bare["vmrss_kb"]))
        h, meter, publisher = idle.get("headless"), idle.get("vnstatd"), idle.get("inadyn")
        if h is None or meter is None or publisher is None:
            notes.append("connected footprint: tessarind and its peers were not measured")
        else:
            peers = {"cpu_ns": meter["cpu_ns"] + publisher["cpu_ns"], "cpu_ticks": meter["cpu_ticks"] + publisher["cpu_ticks"]}
            row(f"tessarind, {when}: CPU time per tick (scheduler ns; utime+stime in brackets) / vnstatd + inadyn, side by side",
                f"{fmt_time(per_tick(h))} ({stat_text(h)})", f"{fmt_time(per_tick(peers))} ({stat_text(peers)})",
                ratio(per_tick(h), per_tick(peers)))
            both = meter["vmrss_kb"] + publisher["vmrss_kb"]
            row(f"tessarind, {when}: resident memory (VmRSS at the end) / vnstatd + inadyn together",
                mib(h["vmrss_kb"]), f"{mib(both)} ({mib(meter['vmrss_kb'])} + {mib(publisher['vmrss_kb'])})",
                ratio(h["vmrss_kb"], both))

    # The longest wait of a screen reader's question while the program waits, against idle.
    answers = {s: load(os.path.join(folder, f"answer-{s}.json")) or {"skipped": "not run"}
               for s in ("idle", "dial", "upload")}
    for scenario, what in (("dial", "during a 25 s dial"), ("upload", "during a 10 s stalled upload")):
        ours, peer = answers[scenario], answers["idle"]
        for name, a in ((scenario, ours), ("idle", peer)):
            if "skipped" in a:
                notes.append(f"window answering ({name}): {a['skipped']}")
        a = ours.get("longest_ms")
        b = peer.get("longest_ms")
        row(f"longest wait for the window's answer over the accessibility bus {what} / idle window "
            f"(questions 5 ms apart; median in brackets)",
            f"{a:.1f} ms ({ours['median_ms']:.1f} ms, {ours['questions']} questions)" if a is not None else "—",
            f"{b:.1f} ms ({peer['median_ms']:.1f} ms, {peer['questions']} questions)" if b is not None else "—",
            ratio(a, b))

    # What the figures are made of.
    parts = []
    for n in SIZES:
        parts.append(f"| {n:,} | {fmt_time(routes.seconds(f'ConnectedState/{n}'))} | "
                     f"{fmt_time(routes.seconds(f'InterfaceCounters/{n}'))} | "
                     f"{fmt_time(routes.seconds(f'ForwardTableRead/{n}'))} | "
                     f"{fmt_time(routes.seconds(f'RouteDumpSystemCalls/{n}'))} |")

    lines = [
        "# Benchmark results",
        "",
        f"Machine: {machine()}.",
        "",
        "Reproduce: `make bench` (runs `bench/run.sh`: a Release build in `build-bench/`, every benchmark once, this file).",
        "Ratio = Tessarin / peer, both measured in the same run: below 1 Tessarin costs less; for the",
        "throughput row above 1 Tessarin is faster.",
        "",
        "| figure | Tessarin | peer | ratio |",
        "|---|---|---|---|",
        *rows,
        "",
        "What the route figures are made of:",
        "",
        "| routes | InternetGetConnectedState | GetIfEntry | GetIpForwardTable (one sorted table) | bare RTM_GETROUTE dump |",
        "|---|---|---|---|---|",
        *parts,
        "",
        f"ApplyConfigText alone: {fmt_time(core.seconds('ApplyConfigTextLargest'))}; "
        f"FormatConfigText alone: {fmt_time(core.seconds('FormatConfigTextLargest'))}; "
        f"file: {core.counter('ApplyConfigTextLargest', 'file_bytes') or 0:,.0f} bytes.",
    ]
    if notes:
        lines += ["", "Not measured or measured differently:", ""] + [f"- {n}" for n in notes]
    with open(out_path, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
