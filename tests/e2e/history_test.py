"""The line's record through the real programs: a run with an upload the server refuses (a
wrong password), a ping target that never answers and a line that drops and is dialled again;
then `history --format json` shows exactly that outage, that loss and those uploads, and
`history --picture` holds their series (the SVG parsed). The window's status bar says the last
hour on hover."""
import json
import os
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from harness import Line  # noqa: E402
import headless_test  # noqa: E402

SILENT = "10.77.0.9"  # on the line's network, held by nobody: never answers
SVG = "{http://www.w3.org/2000/svg}"
GREEN = "#2da44e"  # the band where the whole bucket was connected


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def write_config(path, server):
    with open(path, "wb") as f:
        f.write(b"[ISP_SystemeName ]=T-Online\r\n"
                b"[FTPServerAddress]=" + Line.ISP.encode() + b"\r\n"
                b"[FTPServerPort   ]=" + str(server.PORT).encode() + b"\r\n"
                b"[FTP_UserName    ]=" + server.USER.encode() + b"\r\n"
                b"[FTP_Password    ]=not the password\r\n"
                b"[PingInterval    ]=4000\r\n"
                b"[PingIPListEntry ]=" + Line.ISP.encode() + b";0\r\n"
                b"[PingIPListEntry ]=" + SILENT.encode() + b";0\r\n")


def history(namespace, executable, config, *arguments):
    """The program's history command, inside the test's namespace like every run of it."""
    done = subprocess.run(["ip", "netns", "exec", namespace.name, executable, "history", "--config", config,
                           *arguments], capture_output=True, timeout=30)
    expect(done.returncode == 0, f"history {arguments}: {done.returncode} {done.stderr!r}")
    return done.stdout.decode("utf-8")


def check_history(namespace, executable, config, folder, started):
    """What the record holds after the scenario, read back as JSON and as the picture (from the
    minute before `started`, a time.time()). With TESSARIN_KEEP_PICTURE set the picture is
    copied there (docs/history.svg is one)."""
    summary = json.loads(history(namespace, executable, config, "--format", "json", "--since", "1h"))
    outages = summary["outages"]
    expect(len(outages) == 1, f"one outage: {outages}")
    expect(outages[0]["ended"] == "reconnected" and outages[0]["redials"] == 1, f"dialled back once: {outages}")
    expect(0 < outages[0]["duration_ms"] < 60000, f"its length: {outages}")
    sent = {}
    lost = {}
    for step in summary["steps"]:
        for target, pings in step["targets"].items():
            sent[target] = sent.get(target, 0) + pings["sent"]
            lost[target] = lost.get(target, 0) + pings["lost"]
    expect(sent.get(SILENT, 0) > 0 and lost[SILENT] == sent[SILENT], f"the silent target lost all: {sent} {lost}")
    # A request that went out as the line dropped may be lost; the others came back.
    expect(sent.get(Line.ISP, 0) >= 3 and lost[Line.ISP] <= 1, f"the answering target: {sent} {lost}")
    uploads = summary["uploads"]
    expect(len(uploads) == 2, f"the two announcements' uploads: {uploads}")
    for upload in uploads:
        expect(upload["outcome"] == "failed" and upload["answer"].startswith("530 "), f"refused: {upload}")
        expect(upload["server"] == f"{Line.ISP}:{harness.FtpServer.PORT}", f"the server: {upload}")
        expect("not the password" not in json.dumps(upload), "never the password")

    picture = os.path.join(folder, "history.svg")
    since = time.strftime("%Y-%m-%d %H:%M", time.localtime(started - 60))
    written = history(namespace, executable, config, "--picture", picture, "--since", since)
    expect(picture in written, f"the picture written: {written}")
    root = ET.parse(picture).getroot()
    expect(root.tag == SVG + "svg", f"an SVG page: {root.tag}")
    groups = {g.get("data-target"): g for g in root.iter(SVG + "g") if g.get("class") == "rtt"}
    expect(set(groups) == {Line.ISP, SILENT}, f"a series per target: {sorted(groups)}")
    silent = groups[SILENT]
    expect(any(r.get("class") == "loss" for r in silent.iter(SVG + "rect")), "the silent target's loss marked")
    expect(not any(l.get("class") == "median" for l in silent.iter(SVG + "line")), "no round trip of the silent one")
    expect(any(l.get("class") == "median" for l in groups[Line.ISP].iter(SVG + "line")), "the answering one's")
    band = next(g for g in root.iter(SVG + "g") if g.get("class") == "band")
    fills = [r.get("fill") for r in band.iter(SVG + "rect")]
    # A run of a minute or two: its buckets are minutes, and the one with the outage is not
    # all green.
    expect(fills and any(f != GREEN for f in fills), f"the lost time in the band: {fills}")
    if os.environ.get("TESSARIN_KEEP_PICTURE"):
        shutil.copyfile(picture, os.environ["TESSARIN_KEEP_PICTURE"])


def drop_and_redial(line, wait_for_text):
    line.machine_ip("route", "del", "default")
    wait_for_text("Internetconnection (re)established")


def headless():
    folder, namespace, line, server, dialer, stack = headless_test.topology()
    # A dial of a few seconds: the outage is a visible share of its minute in the picture.
    dialer.peer("T-Online", "sleep 3\nip route add default dev line\n")
    daemon = headless_test.Daemon(namespace, os.path.join(folder, "app"), dialer)
    ok = False
    try:
        write_config(daemon.config, server)
        started = time.time()
        daemon.start()
        refused = f"Upload of SERVER.TXT to {Line.ISP}:{server.PORT}: not arrived (530 "
        daemon.wait_for_line("the refused upload", lambda t: t.startswith(refused))
        daemon.wait_for_line("a burst with the silent target", lambda t: f"{SILENT} 0 replies" in t)
        mark = len(daemon.lines())
        drop_and_redial(line, lambda text: daemon.wait_for_line(text, lambda t: t == text, after=mark))
        daemon.wait_for_line("the second refused upload", lambda t: t.startswith(refused), after=mark)
        mark = len(daemon.lines())
        daemon.wait_for_line("a burst on the new connection", lambda t: t.startswith("Ping burst: "), after=mark)
        expect(daemon.terminate() == 0, "SIGTERM ends it with 0")
        check_history(namespace, daemon.executable, daemon.config, folder, started)
        expect(os.path.exists(os.path.join(daemon.folder, "tessarin-history.db")), "the file beside the config")
        ok = True
    finally:
        server.stop()
        headless_test.teardown(folder, stack, not ok, daemon)


def status_bar_hint(pid):
    """The status bar's hover text, as accessibility tools read it (its description)."""
    for child in harness.descendants(harness.accessible_app(pid)):
        if child.getRoleName() == "status bar":
            return child.description
    return None


def burst_with(texts, target):
    """Whether, in the status line's texts, a burst that sent a request to `target` has ended:
    every request is part of a burst, and a burst ends with its last reply ("0: ping ...")."""
    asked = next((i for i, t in enumerate(texts) if t == f"pinging {target} ..."), None)
    return asked is not None and any(t.startswith("0: ping ") for t in texts[asked + 1:])


def window():
    with harness.session() as (desktop, namespace, folder), Line(namespace) as line, \
            harness.FtpServer(line, folder) as server:
        line.machine_ip("route", "add", "default", "via", Line.ISP)
        dialer = harness.Dialer(folder)
        dialer.peer("T-Online", "sleep 3\nip route add default dev line\n")
        program = harness.Program(desktop, namespace, os.path.join(folder, "app"), dialer)
        status = None
        ok = False
        try:
            write_config(program.config, server)
            started = time.time()
            program.start()
            status = harness.StatusRecorder(desktop, program.pid, folder)
            status.wait_for("Internetconnection found")
            harness.wait_for("the refused upload", lambda: "Last upload" in (status_bar_hint(program.pid) or ""),
                             timeout=30)
            # Which target a request goes to is drawn at random: the line drops once a burst
            # that pinged the silent one has ended. Such a burst also had the answering
            # target's replies, so both are in the record from then on.
            harness.wait_for("a burst with the silent target", lambda: burst_with(status.texts(), SILENT),
                             timeout=90)
            drop_and_redial(line, status.wait_for)
            # The new connection's first burst ended: three answers from the answering target
            # since the redial.
            redialled = len(status.texts()) - status.texts()[::-1].index("Internetconnection (re)established")
            harness.wait_for("a burst's end after the redial",
                             lambda: any(t.startswith(f"0: ping {Line.ISP} ") for t in status.texts()[redialled:]),
                             timeout=60)
            # The hover text is built anew on the tick after a change in the record.
            harness.wait_for("the outage in the hover text", lambda: "1 outage" in (status_bar_hint(program.pid) or ""),
                             timeout=30)
            hint = status_bar_hint(program.pid)
            expect(hint.startswith(f"Last hour: {Line.ISP} ") and f", {SILENT} 100.0 % lost; 1 outage, " in hint,
                   f"the last hour in the hover text: {hint!r}")
            expect(": failed (530 " in hint and "not the password" not in hint, f"the refused upload: {hint!r}")
            desktop.close_window(program.main_window())
            expect(program.wait() == 0, "the close ends it with 0")
            check_history(namespace, program.executable, program.config, folder, started)
            ok = True
        finally:
            program.stop()
            if status is not None:
                status.stop()
            if not ok:
                desktop.screenshot("history_window")


if __name__ == "__main__":
    harness.main({"headless": headless, "window": window})
