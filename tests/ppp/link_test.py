"""The real tessarind on a real PPP link: in the test machine (vm.py) it dials through the
machine's own pppd (dialup_line.py), and the far end is killed three times. Each time the line
is dialled again, and each new address is found (not 0.0.0.0: pppd's updetach returns once
IPv6CP is up, before IPCP has set the address), uploaded in the report and recorded in the
history with its interface, and the bytes on each new interface are counted.

Run on the host it boots the machine and runs itself inside with --inside."""
import json
import os
import re
import sys
import tempfile
import time

INSIDE = sys.argv[1:2] == ["--inside"]
if INSIDE:
    # The tier's copy of tessarind, in the work share.
    os.environ["TESSARIN_BUILD_DIR"] = "/work/build"
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dialup_line  # noqa: E402
import harness  # noqa: E402 (dialup_line puts it on the path)
import headless_test  # noqa: E402
import vm  # noqa: E402

# Boot, four dials and their announcements under emulation take about a minute; the bound is
# loose for a loaded machine.
GUEST_TIME = 240


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def on_the_host(scenario):
    vm.require()
    with vm.cached_image() as made, vm.work_folder() as work, vm.Machine(made, work) as machine:
        started = time.monotonic()
        status = machine.run(["/usr/bin/python3", "/tests/ppp/link_test.py", "--inside", scenario],
                             timeout=GUEST_TIME)
        with open(machine.guest_log, errors="replace") as f:
            print(f.read(), end="", flush=True)
        print(f"the machine ran {time.monotonic() - started:.0f} s", flush=True)
        if status != 0:
            print(machine.console_tail(), flush=True)
        return status


# Inside the machine from here on.
class MachinePppd:
    """The machine's own pppd and peers, nothing put in their place."""

    @staticmethod
    def wrap(argv):
        return argv


def write_config(path, line, server):
    with open(path, "wb") as f:
        f.write(f"[ISP_SystemeName ]={dialup_line.ENTRY}\r\n"
                f"[FTPServerAddress]={line.ISP}\r\n"
                f"[FTPServerPort   ]={server.PORT}\r\n"
                f"[FTP_UserName    ]={server.USER}\r\n"
                f"[FTP_Password    ]={server.PASSWORD}\r\n"
                f"[PingIPListEntry ]={line.ISP};0\r\n"
                "[StatisticTXTLine]=InternetIP   : __INET__ (since __IDTE__ at __ITME__)\r\n".encode())


def total(lines, direction):
    """The last total the meter showed for In or Out; None before the first."""
    shown = [int(m.group(1)) for m in (re.match(rf"^{direction}: (\d+) Bytes$", t) for t in lines) if m]
    return shown[-1] if shown else None


def counted(daemon, line, address, after):
    """Traffic on the new link (20 echo requests of 1400 bytes from the ISP, and their replies)
    reaches both totals. The meter's first reading of a new interface is its baseline: a total
    it shows after the dial says that reading was made."""
    daemon.wait_for_line("a total read on the new interface", lambda t: re.match(r"^In: \d+ Bytes$", t), after=after)
    lines = daemon.lines()
    before = (total(lines, "In"), total(lines, "Out"))
    line.isp_exec("ping", "-q", "-c", "20", "-i", "0.05", "-s", "1400", address)
    wanted = 20 * 1400
    harness.wait_for(f"the echo traffic on {address} in the totals", lambda: (
        total(daemon.lines(), "In") - before[0] >= wanted and total(daemon.lines(), "Out") - before[1] >= wanted),
        timeout=30)


def far_end_killed_three_times():
    folder = tempfile.mkdtemp(prefix="tessarin-ppp-")
    with dialup_line.DialUpLine(folder) as line:
        server = harness.FtpServer(line, folder)
        daemon = headless_test.Daemon(line.machine, os.path.join(folder, "app"), MachinePppd())
        ok = False
        try:
            write_config(daemon.config, line, server)
            # No line at the start: the first check dials. The totals' lines are debug.
            daemon.start(arguments=["--log-level", "debug"])
            upload = f"Upload of SERVER.TXT to {line.ISP}:{server.PORT}: arrived"
            interfaces = []
            mark = 0
            for dial in range(1, 5):
                address = dialup_line.machine_address(dial)
                daemon.wait_for_line(f"dial {dial} established", lambda t: t == "Internetconnection (re)established",
                                     after=mark, timeout=60)
                at = daemon.lines().index("Internetconnection (re)established", mark)
                shown = daemon.wait_for_line(f"dial {dial}'s address", lambda t: t.startswith("IP :  "), after=at)
                expect(shown == "IP :  " + address,
                       f"dial {dial}: the new address {address}, not {shown}: {daemon.lines()[mark:]}")
                expect(line.dialled() == dial, f"dial {dial}: the far end started {line.dialled()} times")
                interface = line.interface_of(address)
                expect(interface is not None and interface[0] not in [i for i, _ in interfaces],
                       f"dial {dial}: a new interface ({interface}, before {interfaces})")
                interfaces.append(interface)
                daemon.wait_for_line(f"dial {dial}'s upload", lambda t: t.startswith(upload), after=at)
                # The server records an upload once it has the whole file, which may be after its answer.
                harness.wait_for(f"the server's record of dial {dial}'s upload", lambda: len(server.uploads()) >= dial)
                expect(len(server.uploads()) == dial, f"dial {dial}: one upload each: {server.uploads()}")
                with open(os.path.join(server.root, "SERVER.TXT"), "rb") as f:
                    report = f.read().decode("latin-1")
                expect(report.startswith(f"InternetIP   : {address} (since "), f"dial {dial}: the uploaded report: {report}")
                counted(daemon, line, address, after=at)
                if dial < 4:
                    mark = len(daemon.lines())
                    line.kill_far_end()
                    daemon.wait_for_line(f"the line lost after dial {dial}", lambda t: t == "Internetconnetion lost",
                                         after=mark)
            lines = daemon.lines()
            expect(lines.count("Internetconnection (re)established") == 4 and "IP :  0.0.0.0" not in lines,
                   f"each dial announced once, never without its address: {lines}")
            expect(daemon.terminate() == 0, "SIGTERM ends it with 0")
            check_record(line, daemon, interfaces)
            ok = True
        finally:
            server.stop()
            daemon.stop(failed=not ok)
            if not ok:
                print(line.logs(), flush=True)


def check_record(line, daemon, interfaces):
    """The history holds each new address with its interface, the four uploads and three
    outages, each ended by one dial."""
    summary = json.loads(history(line, daemon, "--format", "json", "--since", "1h"))
    changes = [(c["old"], c["new"], c["interface"]) for c in summary["address_changes"]]
    addresses = [""] + [dialup_line.machine_address(dial) for dial in range(1, 5)]
    expect(changes == [(addresses[i], addresses[i + 1], interfaces[i][1]) for i in range(4)],
           f"the address changes: {changes}")
    uploads = summary["uploads"]
    expect([u["outcome"] for u in uploads] == ["arrived"] * 4, f"four uploads: {uploads}")
    outages = summary["outages"]
    expect([(o["ended"], o["redials"]) for o in outages] == [("reconnected", 1)] * 3, f"three outages: {outages}")


def history(line, daemon, *arguments):
    done = harness.run("ip", "netns", "exec", line.machine.name, daemon.executable, "history", "--config",
                       daemon.config, *arguments)
    return done.stdout


SCENARIOS = {"far_end_killed_three_times": far_end_killed_three_times}

if __name__ == "__main__":
    if INSIDE:
        del sys.argv[1]  # harness.main reads the scenario's name from argv[1]
        harness.main(SCENARIOS)
    else:
        try:
            sys.exit(on_the_host(sys.argv[1]))
        except AssertionError as failure:
            print(f"FAIL {sys.argv[1]}: {failure}", flush=True)
            sys.exit(1)
