"""The real build/tessarind uploading its report of about 20 KB to a real FTP server, Debian's
vsftpd, across a line limited to 16 kbit/s upstream (tc's token bucket on the machine's end):
a slow upload that arrives is logged as arrived and the server holds the report byte for byte;
a wrong password, a server that stops answering and a line that goes dead mid-upload are each
logged as not arrived, with the reason that is the real one."""
import os
import re
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from harness import Line  # noqa: E402
from headless_test import Daemon, expect, require_root, teardown  # noqa: E402

# 200 template lines, one with the address: a report of about 20 KB.
ROWS = [b"row %03d " % i + b"x" * 92 for i in range(1, 200)]
TEMPLATE = [b"InternetIP   : __INET__"] + ROWS
REPORT = b"".join(row + b"\r\n" for row in [b"InternetIP   : " + Line.ISP.encode()] + ROWS)
REPORT_SIZE = len(REPORT)
UPLOAD = f"Upload of SERVER.TXT to {Line.ISP}:{harness.Vsftpd.PORT}: "


def topology(password=harness.Vsftpd.PASSWORD):
    """Machine and ISP on a veth line with the default route over it, 16 kbit/s from the
    machine to the ISP, vsftpd at the ISP and tessarind started on the machine."""
    require_root()
    folder = tempfile.mkdtemp(prefix="tessarind-vsftpd-")
    stack = []
    processes = []
    try:
        namespace = harness.Namespace().__enter__()
        stack.append(namespace)
        line = Line(namespace).__enter__()
        stack.append(line)
        line.machine_ip("route", "add", "default", "via", Line.ISP)
        harness.run("tc", "-n", namespace.name, "qdisc", "add", "dev", "line", "root", "tbf",
                    "rate", "16kbit", "burst", "1600", "latency", "400ms")
        server = harness.Vsftpd(line, folder)
        processes.append(server)
        dialer = harness.Dialer(folder)
        dialer.peer("T-Online", "ip route add default dev line\n")
        daemon = Daemon(namespace, os.path.join(folder, "app"), dialer)
        processes.append(daemon)
        with open(daemon.config, "wb") as f:
            f.write(b"[ISP_SystemeName ]=T-Online\r\n"
                    b"[FTPServerAddress]=" + Line.ISP.encode() + b"\r\n"
                    b"[FTPServerPort   ]=" + str(server.PORT).encode() + b"\r\n"
                    b"[FTP_UserName    ]=" + server.USER.encode() + b"\r\n"
                    b"[FTP_Password    ]=" + password.encode() + b"\r\n"
                    b"[PingIPListEntry ]=" + Line.ISP.encode() + b";0\r\n" +
                    b"".join(b"[StatisticTXTLine]=" + row + b"\r\n" for row in TEMPLATE))
        daemon.start()
        return folder, line, server, daemon, stack, processes
    except BaseException:
        teardown(folder, stack, True, *processes)
        raise


def outcome(daemon, timeout):
    return daemon.wait_for_line("the upload's outcome", lambda t: t.startswith(UPLOAD), timeout=timeout)


def written(daemon):
    with open(os.path.join(daemon.folder, "SERVER.TXT"), "rb") as f:
        return f.read()


def run(scenario):
    folder, line, server, daemon, stack, processes = topology(**scenario.get("topology", {}))
    ok = False
    try:
        scenario["check"](line, server, daemon)
        expect(harness.Vsftpd.PASSWORD not in "\n".join(daemon.raw_lines()), "the password is never logged")
        ok = True
    finally:
        teardown(folder, stack, not ok, *processes)


def slow_line_arrives():
    """About 11 s on the wire, longer than any one answer may take: vsftpd stores it all and
    answers 226, and that is what the log says."""
    def check(line, server, daemon):
        said = outcome(daemon, timeout=90)
        expect(said == UPLOAD + "arrived (226 Transfer complete.)", f"arrived: {said!r}")
        expect(written(daemon) == REPORT, f"the report as the template says: {written(daemon)[:80]!r}")
        expect(server.stored("SERVER.TXT") == REPORT, "the server holds the report byte for byte")
    run({"check": check})


def wrong_password():
    def check(line, server, daemon):
        said = outcome(daemon, timeout=60)
        expect(said == UPLOAD + "not arrived (530 Login incorrect.)", f"the server's refusal: {said!r}")
        expect(server.stored("SERVER.TXT") is None, "nothing stored")
    run({"topology": {"password": "not the password"}, "check": check})


def stalled_server():
    """Once the report is on its way, the server's session stops (SIGSTOP): the kernel still
    takes in the bytes, and then no answer comes."""
    def check(line, server, daemon):
        harness.wait_for("the first bytes stored", lambda: server.stored("SERVER.TXT"), timeout=60)
        for pid in server.sessions():
            os.kill(pid, signal.SIGSTOP)
        said = outcome(daemon, timeout=90)
        expect(re.fullmatch(re.escape(UPLOAD) + rf"not arrived \(all {REPORT_SIZE} bytes through, no answer to "
                            r"them within 20 s; the server's last answer: 150 Ok to send data\.\)", said),
               f"no answer to the bytes: {said!r}")
    run({"check": check})


def line_dead_mid_upload():
    """Once the report is on its way, the ISP's end drops everything that comes from the
    machine: nothing moves any more."""
    def check(line, server, daemon):
        harness.wait_for("the first bytes stored", lambda: server.stored("SERVER.TXT"), timeout=60)
        for rule in ("add table inet dead",
                     "add chain inet dead input { type filter hook input priority 0; }",
                     f"add rule inet dead input ip saddr {Line.MACHINE} drop"):
            line.isp_exec("nft", rule)
        said = outcome(daemon, timeout=90)
        match = re.fullmatch(re.escape(UPLOAD) + r"not arrived \(stalled: nothing moved for 20 s, (\d+) of "
                             rf"{REPORT_SIZE} bytes through; the server's last answer: 150 Ok to send data\.\)", said)
        expect(match and 0 < int(match.group(1)) < REPORT_SIZE, f"stalled part-way: {said!r}")
    run({"check": check})


if __name__ == "__main__":
    harness.main({"slow_line_arrives": slow_line_arrives, "wrong_password": wrong_password,
                  "stalled_server": stalled_server, "line_dead_mid_upload": line_dead_mid_upload})
