"""tessarin.exe under Wine, in a network namespace pair like the e2e tier's, read back through
window_reader.exe: the first start and the guard, the connection found with the report
uploaded in active mode, the echo requests and the Ping button, the close that saves, the
session's end, the line's record read back by `tessarin.exe history` into a file, the
installer, and an upgrade of the installed copy by a newer MSI.

Under Wine, InternetDial, DeleteIpForwardEntry and CreateIpForwardEntry are stubs that answer
0 and change nothing: the redial and the host route taken out around the upload are tested
on the sim (tests/unit), not here; here the line is up from the start.
"""
import json
import os
import re
import xml.etree.ElementTree as ET
import shutil
import subprocess
import sys
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_harness as wh  # noqa: E402
from wine_harness import harness, wait_for  # noqa: E402

Line = harness.Line
SILENT = "10.77.0.99"  # on the line's subnet, nobody there answers
GUARD_TEXT = "Internet Tessarin V2.0 wird bereits ausgef\u00fchrt"


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


class Program:
    """A copy of tessarin.exe in a folder of its own, so its configuration file is there."""

    def __init__(self, prefix, folder, exe=None):
        self.prefix = prefix
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.exe = exe or os.path.join(folder, "tessarin.exe")
        if exe is None:
            shutil.copy2(wh.windows_binary("tessarin.exe"), self.exe)
        self.config = os.path.join(folder, "VarnConfig.cfg")
        self.process = None

    def start(self):
        self.process = self.prefix.start(self.exe, self.folder, os.path.join(self.prefix.folder, "wine.log"))
        return self

    def wait(self, timeout=60):
        return self.process.wait(timeout=timeout)

    def config_rows(self, path=None):
        with open(path or self.config, "rb") as f:
            data = f.read()
        expect(data.endswith(b"\r\n"), "the file ends with CR LF")
        expect(b"\n" not in data.replace(b"\r\n", b""), "CR LF line ends only")
        return data[:-2].split(b"\r\n")


def close(reader, program):
    code, _ = reader.call("close")
    expect(code == 0, "the window takes the close request")
    expect(program.wait() == 0, "exit code 0 after the close")


def first_start_and_guard():
    with wh.session() as (folder, display, namespace, prefix):
        reader = wh.Reader(prefix)
        program = Program(prefix, os.path.join(folder, "app")).start()
        reader.wait_window()
        rows = program.config_rows()
        expect(len(rows) == 39, f"the default file has 39 lines: {len(rows)}")
        expect(rows[0] == b"#Salvanderis Internetsecurity and Tessarin V2.0", f"first line: {rows[0]}")
        expect(b"[FTPServerPort   ]=21" in rows and b"[IntervalDuration]=1000" in rows, "defaults")

        shown = reader.read()
        expect(shown["caption"] == wh.CAPTION, f"caption: {shown}")
        expect(shown["pingButton"] == "Ping" and shown["inLabel"] == "in:" and shown["outLabel"] == "out:",
               f"fixed texts: {shown}")
        expect(shown["bytesIn"] == "0 Bytes" and shown["rateOut"] == "0 KBps", f"totals at start: {shown}")
        expect(shown["gaugeIn"].split("\t")[1] == "786432" and shown["gaugeOut"].split("\t")[1] == "131072",
               f"the gauges' full scales are the line's rates: {shown}")
        geometry = reader.geometry()
        expect(geometry["client"] == ["170", "184"], f"client size: {geometry}")
        window, area = [int(v) for v in geometry["window"]], [int(v) for v in geometry["workarea"]]
        expect(window[2] == area[2] and window[1] == area[1], f"top-right corner of the work area: {geometry}")
        expect(int(geometry["exstyle"][0], 16) & 0x88 == 0x88, f"tool window, topmost: {geometry}")
        expect(geometry["owner"] == ["yes", "visible", "0"], f"owned by a hidden window: {geometry}")
        # Minimised by another program (the window offers no minimise): the second start,
        # once its box is answered, brings the window back to the front.
        expect(reader.call("minimize")[0] == 0, "the window minimised from outside")
        wh.wait_for("the window minimised", lambda: reader.state().get("iconic") == 1)
        second = Program(prefix, program.folder, exe=program.exe).start()
        expect(reader.box("tessarin") == GUARD_TEXT, "the guard's box")
        expect(second.wait() == 0, "the second copy ends with 0")
        state = wh.wait_for("the first window restored in front", lambda: (
            lambda s: s if s == {"iconic": 0, "visible": 1, "foreground": 1} else None)(reader.state()))
        expect(state, "restored, shown, the foreground window")
        close(reader, program)
        expect(len(program.config_rows()) == 39, "the file rewritten whole")


def write_config(program, reader, server_port, user, password, more=None):
    """The file a first start writes (in the namespace that has no line yet), with the test's
    server and targets put in, and the rows of `more` (key: value) in place of the ones it has."""
    program.start()
    reader.wait_window()
    close(reader, program)
    settings = {
        b"[FTPServerAddress]=": Line.ISP.encode(),
        b"[FTPServerPort   ]=": str(server_port).encode(),
        b"[FTP_UserName    ]=": user.encode(),
        b"[FTP_Password    ]=": password.encode(),
        **(more or {}),
    }
    out = []
    for row in program.config_rows():
        key = row[:19]
        if key in settings:
            row = key + settings[key]
        elif key == b"[PingIPListEntry ]=":
            continue
        out.append(row)
    missing = [key for key in settings if not any(row.startswith(key) for row in out)]
    expect(not missing, f"rows the first start wrote: {missing} missing")
    out += [b"[PingIPListEntry ]=" + Line.ISP.encode() + b";0", b"[PingIPListEntry ]=" + SILENT.encode() + b";5"]
    with open(program.config, "wb") as f:
        f.write(b"\r\n".join(out) + b"\r\n")


class FtpServer:
    PORT = 2121
    USER = "tess"
    PASSWORD = "s3cret pass"

    def __init__(self, line, folder):
        self.root = os.path.join(folder, "ftp-root")
        os.makedirs(self.root)
        os.chmod(self.root, 0o777)
        self.log = os.path.join(folder, "uploads.jsonl")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ftp_mode_server.py")
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", line.isp.name, "/usr/bin/python3", script, "--address", Line.ISP,
             "--port", str(self.PORT), "--root", self.root, "--user", self.USER, "--password", self.PASSWORD,
             "--log", self.log], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        probe = "import socket; socket.create_connection(('%s', %d), 1)" % (Line.ISP, self.PORT)
        wait_for("the FTP server", lambda: subprocess.run(
            ["ip", "netns", "exec", line.isp.name, "/usr/bin/python3", "-c", probe],
            capture_output=True).returncode == 0)

    def uploads(self):
        return harness.json_lines(self.log)

    def stop(self):
        self.process.terminate()
        self.process.wait()


def connection_report_and_pings():
    with wh.session() as (folder, display, namespace, prefix):
        reader = wh.Reader(prefix)
        program = Program(prefix, os.path.join(folder, "app"))
        write_config(program, reader, FtpServer.PORT, FtpServer.USER, FtpServer.PASSWORD)
        with Line(namespace) as line:
            line.machine_ip("route", "add", "default", "via", Line.ISP)
            server = FtpServer(line, folder)
            sniffer = harness.Sniffer(line, folder)
            try:
                connected(display, reader, program, server, sniffer)
            finally:
                sniffer.stop()
                server.stop()


def screenshot(display, reader, name):
    """The window as the screen shows it, in the build folder's screenshots/ (the window-wine
    pictures in docs/ are such shots)."""
    window = [int(v) for v in reader.geometry()["window"]]
    target = os.path.join(os.environ.get("TESSARIN_BUILD_DIR", wh.WIN_BUILD), "screenshots", name + ".png")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    display.screenshot(target, f"{window[2] - window[0]}x{window[3] - window[1]}+{window[0]}+{window[1]}")


def connected(display, reader, program, server, sniffer):
    """The line up with a default route through the ISP, the FTP server and the sniffer there."""
    program.start()
    reader.wait_window()

    # The connection found: the default route's next hop and since when.
    year = time.strftime("%Y")
    shown = reader.shown("the Internet address", lambda s: s.get("internetAddress") == "IP :  " + Line.ISP)
    expect(year in shown["internetSince"] and shown["internetSince"].startswith("since: "),
           f"since when: {shown}")

    # The report, uploaded in active mode, with the address in it.
    uploads = wait_for("the upload", server.uploads, timeout=60)
    expect(uploads[0]["user"] == server.USER, f"logged in as the configured user: {uploads[0]}")
    expect(uploads[0]["mode"] == "active", f"active mode: {uploads[0]}")
    expect(os.path.basename(uploads[0]["file"]) == "SERVER.TXT", f"the report's name: {uploads[0]}")
    expect(f"InternetIP   : {Line.ISP} (since " in uploads[0]["data"], f"the report: {uploads[0]['data']}")
    log_path = os.path.join(program.prefix.folder, "wine.log")
    log = open(log_path, "rb").read() if os.path.exists(log_path) else b""
    expect(server.PASSWORD.encode() not in log, "the password is not in the program's output")

    # Echo requests on the wire, to the configured targets only; replies counted down.
    reply = re.compile(r"^(\d): ping " + re.escape(Line.ISP) + r" in -?\d+ms$")
    reader.shown("a ping reply", lambda s: bool(reply.match(s.get("status", ""))), timeout=90)
    requests = wait_for("requests on the wire", sniffer.requests)
    for request in requests:
        expect(request["dst"] in (Line.ISP, SILENT), f"only configured targets: {request}")
        icmp = bytes.fromhex(request["icmp"])
        expect(icmp[0] == 8 and icmp[1] == 0, f"an echo request: {request}")
    reader.shown("the start-up burst's end", lambda s: s.get("status", "").startswith("0: ping "), timeout=90)

    # The Ping button: nine replies, counted down.
    before = len(sniffer.requests())
    code, _ = reader.call("click-ping")
    expect(code == 0, "the button takes the click")
    reader.shown("the count-down", lambda s: re.match(r"^[1-8]: ping ", s.get("status", "")) is not None,
                 timeout=60)
    reader.shown("the count-down's end", lambda s: s.get("status", "").startswith("0: ping "), timeout=90)
    screenshot(display, reader, "wine-window")
    answered = [r for r in sniffer.requests()[before:] if r["dst"] == Line.ISP]
    expect(len(answered) >= 9, f"nine answered requests: {len(answered)}")
    shown = reader.read()
    expect(shown["bytesIn"] != "0 Bytes" and shown["bytesOut"] != "0 Bytes", f"bytes counted: {shown}")

    # Closing saves the totals and the error counts.
    close(reader, program)
    rows = program.config_rows()
    expect(b"[PingIPListEntry ]=" + Line.ISP.encode() + b";0" in rows, f"answering target: {rows[-3:]}")
    silent = [r for r in rows if r.startswith(b"[PingIPListEntry ]=" + SILENT.encode())]
    expect(len(silent) == 1 and int(silent[0].split(b";")[1]) > 5, f"the silent target's count: {silent}")
    incoming = [r for r in rows if r.startswith(b"[IncomingTraffic ]=")]
    outgoing = [r for r in rows if r.startswith(b"[OutgoingTraffic ]=")]
    expect(int(incoming[0].split(b"=")[1]) > 0 and int(outgoing[0].split(b"=")[1]) > 0,
           f"the totals: {incoming} {outgoing}")
    expect(b"[FTP_Password    ]=" + server.PASSWORD.encode() in rows, "the password kept in the file")


def session_end():
    """The session ends (wineboot --end-session sends WM_QUERYENDSESSION and WM_ENDSESSION):
    the file is saved as at a close, and the program ends."""
    with wh.session() as (folder, display, namespace, prefix):
        reader = wh.Reader(prefix)
        program = Program(prefix, os.path.join(folder, "app"))
        with open(program.config, "wb") as f:
            f.write(b"[OutgoingTraffic ]=4242\r\n[PingIPListEntry ]=127.0.0.1;0\r\n")
        program.start()
        reader.wait_window()
        before = os.stat(program.config).st_mtime_ns
        prefix.wine("wineboot", "--end-session", "--shutdown", timeout=120)
        program.wait(timeout=60)
        expect(os.stat(program.config).st_mtime_ns != before, "saved at the session's end")
        rows = program.config_rows()
        expect(rows[0] == b"#Salvanderis Internetsecurity and Tessarin V2.0", f"the whole file written: {rows[:2]}")
        expect(b"[OutgoingTraffic ]=4242" in rows, f"the totals kept: {rows}")


def history():
    """A run whose upload the server refuses (a wrong password), with a target that never
    answers, closed; then `tessarin.exe history`, its output a file, shows that upload with the
    server's answer and that loss, and its picture holds both targets' series."""
    with wh.session() as (folder, display, namespace, prefix):
        reader = wh.Reader(prefix)
        program = Program(prefix, os.path.join(folder, "app"))
        # A burst every 3 s, not every 3 minutes: each burst draws its targets anew, so the
        # silent one has its turn within the wait below.
        write_config(program, reader, FtpServer.PORT, FtpServer.USER, "not the password",
                     {b"[PingInterval    ]=": b"3000"})
        with Line(namespace) as line:
            line.machine_ip("route", "add", "default", "via", Line.ISP)
            server = FtpServer(line, folder)
            try:
                program.start()
                reader.wait_window()
                reader.shown("the Internet address", lambda s: s.get("internetAddress") == "IP :  " + Line.ISP)
                # The target of each request is drawn at random: wait until the silent one had
                # its turn, then for a burst's end.
                reader.shown("a request to the silent target", lambda s: SILENT in s.get("status", ""), timeout=120)
                reader.shown("a burst's end", lambda s: s.get("status", "").startswith("0: ping "), timeout=90)
                close(reader, program)
            finally:
                server.stop()
        expect(os.path.exists(os.path.join(program.folder, "tessarin-history.db")), "the file beside the config")
        done = prefix.wine(program.exe, "history", "--format", "json", cwd=program.folder)
        expect(done.returncode == 0, f"history: {done.returncode} {done.stderr[-500:]}")
        summary = json.loads(done.stdout.decode("utf-8"))
        # The first start (no line; Wine's dial answers 0 and does nothing) has uploads of its
        # own, to the default server's name: this run's server is the test's.
        uploads = [u for u in summary["uploads"] if u["server"] == f"{Line.ISP}:{FtpServer.PORT}"]
        expect(len(uploads) == 1, f"this run's upload: {summary['uploads']}")
        expect(uploads[0]["outcome"] == "failed" and uploads[0]["answer"].startswith("530 "), f"refused: {uploads}")
        expect("not the password" not in done.stdout.decode("utf-8"), "never the password")
        sent = {}
        lost = {}
        for step in summary["steps"]:
            for target, pings in step["targets"].items():
                sent[target] = sent.get(target, 0) + pings["sent"]
                lost[target] = lost.get(target, 0) + pings["lost"]
        expect(sent.get(SILENT, 0) > 0 and lost[SILENT] == sent[SILENT], f"the silent target: {sent} {lost}")
        expect(sent.get(Line.ISP, 0) >= 3 and lost[Line.ISP] == 0, f"the answering target: {sent} {lost}")

        done = prefix.wine(program.exe, "history", "--picture", "line.svg", cwd=program.folder)
        expect(done.returncode == 0, f"history --picture: {done.returncode} {done.stderr[-500:]}")
        root = ET.parse(os.path.join(program.folder, "line.svg")).getroot()
        svg = "{http://www.w3.org/2000/svg}"
        targets = {g.get("data-target") for g in root.iter(svg + "g") if g.get("class") == "rtt"}
        expect({Line.ISP, SILENT} <= targets, f"a series per target: {sorted(targets)}")


def installer():
    """The MSI installs under Wine into Program Files with a Start-menu entry; the installed copy,
    whose folder it may not write (a read-only bind mount stands in for the rights Program
    Files has on Windows), keeps its file in %APPDATA%\\Tessarin\\."""
    msi = wh.windows_binary("tessarin.msi")
    with wh.session() as (folder, display, namespace, prefix):
        done = prefix.wine("msiexec", "/i", msi, "/qn", timeout=180)
        expect(done.returncode == 0, f"msiexec: {done.returncode} {done.stderr[-500:]}")
        installed = prefix.drive_c("Program Files", "Tessarin")
        expect(os.path.exists(os.path.join(installed, "tessarin.exe")), f"installed: {os.listdir(prefix.drive_c('Program Files'))}")
        # Wine puts a per-machine shortcut in the user's menu.
        menus = [prefix.drive_c("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs"),
                 prefix.appdata("Microsoft", "Windows", "Start Menu", "Programs")]
        links = [f for menu in menus for _, _, files in os.walk(menu) for f in files if f.lower().endswith(".lnk")]
        expect(any("tessarin" in f.lower() for f in links), f"a Start-menu entry: {links}")
        # Program Files read-only for the program, as for a user on Windows. File calls go
        # through the wineserver: it starts anew inside the mount namespace with that view.
        prefix.stop_server()
        mounts = (f"mount --bind '{installed}' '{installed}' && mount -o remount,bind,ro '{installed}' && "
                  f"'{wh.WINESERVER}' -p && exec \"$@\"")
        argv = ["ip", "netns", "exec", namespace.name, "unshare", "--mount", "--propagation", "private",
                "sh", "-c", mounts, "sh", wh.WINE, "C:\\Program Files\\Tessarin\\tessarin.exe"]
        program = subprocess.Popen(argv, env=prefix.env, cwd=folder, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "wine.log"), "ab"))
        # The program's own wineserver must be the one the reader meets: wait for its first file.
        own = prefix.appdata("Tessarin", "VarnConfig.cfg")
        wait_for("the file in %APPDATA%\\Tessarin", lambda: os.path.exists(own), timeout=60)
        reader = wh.Reader(prefix)
        reader.wait_window()
        expect(not os.path.exists(os.path.join(installed, "VarnConfig.cfg")), "nothing written next to the exe")
        reader.call("close")
        expect(program.wait(timeout=60) == 0, "exit code 0")
        with open(own, "rb") as f:
            expect(len(f.read().split(b"\r\n")) == 40, "the whole default file")

        prefix.stop_server()
        prefix.start_server()
        expect(logon_start(prefix) is None, "no start at log-on unless chosen")
        done = prefix.wine("msiexec", "/x", msi, "/qn", timeout=180)
        expect(done.returncode == 0 and not os.path.exists(os.path.join(installed, "tessarin.exe")),
               "the uninstaller removes the program")


def shortcut_arguments(path):
    """The command-line arguments a Shell Link (.lnk) file holds: its StringData after the
    header, the target's ID list and the link information, as the format lays them out."""
    with open(path, "rb") as f:
        data = f.read()
    flags = int.from_bytes(data[0x14:0x18], "little")
    at = 0x4C
    if flags & 0x01:  # HasLinkTargetIDList
        at += 2 + int.from_bytes(data[at:at + 2], "little")
    if flags & 0x02:  # HasLinkInfo
        at += int.from_bytes(data[at:at + 4], "little")
    width = 2 if flags & 0x80 else 1  # IsUnicode
    for bit in (0x04, 0x08, 0x10, 0x20):  # name, relative path, working folder, arguments
        if not flags & bit:
            if bit == 0x20:
                return ""
            continue
        count = int.from_bytes(data[at:at + 2], "little")
        text = data[at + 2:at + 2 + count * width].decode("utf-16-le" if width == 2 else "cp1252")
        at += 2 + count * width
        if bit == 0x20:
            return text.rstrip("\0")  # Wine counts the terminating NUL in
    return ""


def installed_start_menu_entry():
    """The installed copy started as its Start-menu entry says, by a user who may not write
    Program Files (a read-only bind mount): its report lands in %APPDATA%\\Tessarin\\ next to
    its configuration file, not in the folder it was launched from nor in Program Files."""
    msi = wh.windows_binary("tessarin.msi")
    with wh.session() as (folder, display, namespace, prefix):
        done = prefix.wine("msiexec", "/i", msi, "/qn", timeout=180)
        expect(done.returncode == 0, f"msiexec: {done.returncode} {done.stderr[-500:]}")
        installed = prefix.drive_c("Program Files", "Tessarin")
        menus = [prefix.drive_c("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs"),
                 prefix.appdata("Microsoft", "Windows", "Start Menu", "Programs")]
        links = [os.path.join(top, f) for menu in menus for top, _, files in os.walk(menu) for f in files
                 if f.lower() == "tessarin.lnk"]
        expect(links, f"the Start-menu entry in {menus}")
        arguments = shortcut_arguments(links[0])
        expect(arguments == "--start-in-settings-folder", f"the entry's arguments: {arguments!r}")
        launcher = os.path.join(folder, "launcher")
        os.makedirs(launcher)
        prefix.stop_server()
        mounts = (f"mount --bind '{installed}' '{installed}' && mount -o remount,bind,ro '{installed}' && "
                  f"'{wh.WINESERVER}' -p && exec \"$@\"")
        argv = ["ip", "netns", "exec", namespace.name, "unshare", "--mount", "--propagation", "private",
                "sh", "-c", mounts, "sh", wh.WINE, "C:\\Program Files\\Tessarin\\tessarin.exe", arguments]
        program = subprocess.Popen(argv, env=prefix.env, cwd=launcher, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "wine.log"), "ab"))
        # Wine's dial answers 0: the first check finds a connection and writes the report.
        report = prefix.appdata("Tessarin", "SERVER.TXT")
        wait_for("the report in %APPDATA%\\Tessarin", lambda: os.path.exists(report), timeout=90)
        expect(os.path.exists(prefix.appdata("Tessarin", "VarnConfig.cfg")), "beside the configuration file")
        reader = wh.Reader(prefix)
        reader.wait_window()
        reader.call("close")
        expect(program.wait(timeout=60) == 0, "exit code 0")
        expect(not os.listdir(launcher), f"nothing in the launcher's folder: {os.listdir(launcher)}")
        expect(not os.path.exists(os.path.join(installed, "SERVER.TXT")), "nothing in Program Files")


UNINSTALL = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall"
RUN = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Run"
PRODUCTS = r"HKEY_LOCAL_MACHINE\Software\Classes\Installer\Products"


def logon_start(prefix):
    """The Run value that starts the program at log-on, or None."""
    return prefix.registry(RUN).get(RUN, {}).get("Tessarin")


def product_version(msi):
    out = subprocess.run(["msiinfo", "export", msi, "Property"], capture_output=True, check=True).stdout.decode()
    return re.search(r"^ProductVersion\t(\S+)", out, re.M).group(1)


def upgrade():
    """A newer MSI replaces the installed copy in place: one entry in "Apps" with its version,
    publisher and icon, its tessarin.exe, the start at log-on when chosen; the older MSI is
    then refused with the message a user sees, the same one again repairs, and the uninstaller
    leaves nothing behind."""
    wh.require_tools("msiinfo", "msibuild", "wrestool")
    old, new = wh.windows_binary("tessarin.msi"), wh.windows_binary("tessarin-next.msi")
    old_version, new_version = product_version(old), product_version(new)
    with wh.session() as (folder, display, namespace, prefix):
        exe = prefix.drive_c("Program Files", "Tessarin", "tessarin.exe")
        logon = '"C:\\Program Files\\Tessarin\\tessarin.exe" --start-in-settings-folder'

        def entries():
            return {key: values for key, values in prefix.registry(UNINSTALL).items()
                    if values.get("DisplayName", ("", ""))[1] == "Tessarin"}

        def install(msi, *options):
            done = prefix.wine("msiexec", "/i", msi, "/qn", *options, timeout=180)
            expect(done.returncode == 0, f"msiexec /i {os.path.basename(msi)}: {done.returncode}")

        # A copy of the same version from a package whose product code was random, as every
        # build's was before the code followed the version: replaced, not shown beside.
        earlier = os.path.join(folder, "earlier.msi")
        shutil.copy(old, earlier)
        subprocess.run(["msibuild", earlier, "-q", "UPDATE `Property` SET `Value` = '{%s}' WHERE `Property` = "
                        "'ProductCode'" % str(uuid.uuid4()).upper(), "-s", "Installation Database", "Tessarin",
                        "x64;1033", "{%s}" % str(uuid.uuid4()).upper()], check=True, capture_output=True)
        install(earlier)
        expect(len(entries()) == 1, f"{sorted(entries())}")
        install(old, "AUTOSTART=1")
        expect([v["DisplayVersion"][1] for v in entries().values()] == [old_version], f"one entry: {sorted(entries())}")
        expect(logon_start(prefix) == ("REG_SZ", logon), "the start at log-on")
        # Windows keeps the features the installed copy had (MigrateFeatureStates); Wine does
        # not carry that action out, so the choice is given again.
        install(new, "AUTOSTART=1")
        shown = entries()
        expect(len(shown) == 1, f"one entry in Apps: {sorted(shown)}")
        (key, values), = shown.items()
        expect(values["DisplayVersion"][1] == new_version and values["Publisher"][1] == "Tessarin"
               and values["NoModify"][1] == "0x1"
               and values["InstallLocation"][1] == "C:\\Program Files\\Tessarin\\", f"the entry: {values}")
        # "Apps" shows an MSI product's ProductIcon: the package's icon, kept in the installer's folder.
        icons = [v["ProductIcon"][1] for v in prefix.registry(PRODUCTS).values() if "ProductIcon" in v]
        expect(len(icons) == 1 and key.rsplit("\\", 1)[1] in icons[0], f"the product's icon: {icons}")
        with open(prefix.drive_c(*icons[0].split("\\")[1:]), "rb") as f, \
                open(os.path.join(wh.HERE, "..", "..", "packaging", "windows", "tessarin.ico"), "rb") as source:
            expect(f.read() == source.read(), "the icon is tessarin.ico")
        expect(wh.file_version(exe)["file"] == new_version + ".0", f"the new program: {wh.file_version(exe)}")
        expect(logon_start(prefix) == ("REG_SZ", logon), "the start at log-on kept")

        # The older package, with the basic UI a user gets: refused, with the reason.
        older = subprocess.Popen(prefix.argv([wh.WINE, "msiexec", "/i", old, "/qb"]), env=prefix.env,
                                 cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        expect(wh.Reader(prefix).box("Install Failed") == "A newer version of Tessarin is already installed.",
               "the refusal's message")
        expect(older.wait(timeout=120) != 0, "the older package fails")
        expect(list(entries()) == [key] and wh.file_version(exe)["file"] == new_version + ".0",
               "the newer copy stays")
        # The same package again: a repair, still one entry.
        os.remove(exe)
        install(new)
        expect(list(entries()) == [key] and os.path.exists(exe), "repaired in place")

        done = prefix.wine("msiexec", "/x", new, "/qn", timeout=180)
        expect(done.returncode == 0, f"msiexec /x: {done.returncode}")
        expect(entries() == {} and not os.path.exists(exe), "the entry and the program are gone")
        expect(logon_start(prefix) is None, "the start at log-on is gone")
        expect(prefix.registry(r"HKLM\Software\Tessarin") == {}, "the menu entry's key is gone")
        menu = prefix.drive_c("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs")
        links = [f for _, _, files in os.walk(menu) for f in files if "tessarin" in f.lower()]
        expect(links == [], f"the menu entry is gone: {links}")


if __name__ == "__main__":
    wh.main({"first_start_and_guard": first_start_and_guard,
             "connection_report_and_pings": connection_report_and_pings,
             "session_end": session_end,
             "history": history,
             "installer": installer,
             "installed_start_menu_entry": installed_start_menu_entry,
             "upgrade": upgrade})
