"""The real program publishing its address: the report written from the default template with
every placeholder expanded from its own state, uploaded to a test FTP server on every
(re)connection while the host route to the server is out, and the routing table left as it
was found."""
import os
import re
import signal
import sys

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from harness import Line  # noqa: E402

HOST_ROUTE = f"{Line.ISP} dev line proto static scope link metric 5"


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def report_lines(path):
    with open(path, "rb") as f:
        data = f.read()
    expect(data.endswith(b"\r\n"), "CR LF after every line")
    return data, data[:-2].split(b"\r\n")


def published_on_every_connection():
    with harness.session() as (desktop, namespace, folder), Line(namespace) as line:
        line.machine_ip("route", "add", "default", "via", Line.ISP)
        line.machine_ip("route", "add", Line.ISP + "/32", "dev", "line", "proto", "static", "metric", "5")
        table_before = line.machine_ip("route", "show").stdout
        server = harness.FtpServer(line, folder)
        dialer = harness.Dialer(folder)
        dialer.peer("T-Online", "ip route add default dev line\n")
        program = harness.Program(desktop, namespace, os.path.join(folder, "app"), dialer)
        write_config(program, desktop, server)
        program.start()

        harness.wait_for("the first upload", server.uploads, timeout=30)
        report = os.path.join(program.folder, "SERVER.TXT")  # the current directory's
        data, rows = report_lines(report)
        with open(os.path.join(server.root, "SERVER.TXT"), "rb") as f:
            expect(f.read() == data, "the uploaded bytes are the report")
        text = data.decode("latin-1")
        expect(len(rows) == 15 and not re.search(r"__[A-Z0-9]{4}__", text),
               f"every placeholder of the default template expanded: {text}")
        expect(re.search(r"\r\nServerstart  : \S.* at \S+\r\n", text), text)
        expect("\r\nincomed Bytes: 0\r\noutgone Bytes: 0\r\n" in text, text)
        expect(f"\r\nLocalAreaIP  : none\r\nLocalINetIP  : {Line.MACHINE}\r\n" in text, text)
        expect(re.search(r"\r\nInternetIP   : " + re.escape(Line.ISP) + r" \(since .+ at .+\)\r\n", text), text)
        first = server.uploads()[0]
        expect(HOST_ROUTE not in first["routes"] and "default via" in first["routes"],
               f"the host route was out during the upload: {first['routes']}")
        expect(line.machine_ip("route", "show").stdout == table_before, "the table as it was found")

        # The line drops: a new report, a new upload, the host route back again.
        line.machine_ip("route", "del", "default")
        harness.wait_for("the second upload", lambda: len(server.uploads()) >= 2, timeout=30)
        _, rows = report_lines(report)
        expect(any(r.startswith(b"InternetIP   : " + Line.MACHINE.encode()) for r in rows),
               f"the new address: {rows}")
        table_after = line.machine_ip("route", "show").stdout
        expect(HOST_ROUTE in table_after and table_after.count("\n") == table_before.count("\n"),
               f"the host route back, nothing else changed: {table_after}")
        desktop.screenshot("published")
        desktop.close_window(program.main_window())
        expect(program.wait() == 0, "exit code 0")
        server.stop()


def killed_during_upload():
    """kill -9 while the host route is out for the upload: the next start puts it back."""
    with harness.session() as (desktop, namespace, folder), Line(namespace) as line:
        line.machine_ip("route", "add", "default", "via", Line.ISP)
        line.machine_ip("route", "add", Line.ISP + "/32", "dev", "line", "proto", "static", "metric", "5")
        table_before = line.machine_ip("route", "show").stdout
        server = harness.FtpServer(line, folder)
        program = harness.Program(desktop, namespace, os.path.join(folder, "app"))
        write_config(program, desktop, server)
        # A server that stays silent keeps the upload, and the route out, for its time-out.
        for rule in ("add table inet silent",
                     "add chain inet silent input { type filter hook input priority 0; }",
                     f"add rule inet silent input tcp dport {server.PORT} drop"):
            line.isp_exec("nft", rule)
        program.start()
        harness.wait_for("the host route out for the upload",
                         lambda: HOST_ROUTE not in line.machine_ip("route", "show").stdout, timeout=30)
        program.process.send_signal(signal.SIGKILL)
        program.wait()
        expect(HOST_ROUTE not in line.machine_ip("route", "show").stdout, "the kill left the route out")

        line.isp_exec("nft", "delete table inet silent")
        again = harness.Program(desktop, namespace, program.folder).start()
        harness.wait_for("the upload of the next start", server.uploads, timeout=30)
        harness.wait_for("the table as it was before the kill",
                         lambda: line.machine_ip("route", "show").stdout == table_before, timeout=15)
        first = server.uploads()[0]
        expect(HOST_ROUTE not in first["routes"], f"the route was out for this upload too: {first['routes']}")
        desktop.close_window(again.main_window())
        expect(again.wait() == 0, "exit code 0")
        expect(line.machine_ip("route", "show").stdout == table_before, "the table as it was found")
        server.stop()


def write_config(program, desktop, server):
    """The file a first start writes, with the test's server and target put in."""
    with harness.Namespace() as alone:  # loopback only: the defaults reach no host
        first = harness.Program(desktop, alone, program.folder).start()
        first.main_window()
        first.process.send_signal(signal.SIGTERM)
        expect(first.wait() == 0, "the first start ends with 0")
    with open(program.config, "rb") as f:
        rows = f.read().split(b"\r\n")
    settings = {
        b"[FTPServerAddress]=": Line.ISP.encode(),
        b"[FTPServerPort   ]=": str(server.PORT).encode(),
        b"[FTP_UserName    ]=": server.USER.encode(),
        b"[FTP_Password    ]=": server.PASSWORD.encode(),
    }
    out = []
    for row in rows:
        key = row[:19]
        if key in settings:
            row = key + settings[key]
        elif key == b"[PingIPListEntry ]=":
            continue
        out.append(row)
    out.insert(-1, b"[PingIPListEntry ]=" + Line.ISP.encode() + b";0")
    with open(program.config, "wb") as f:
        f.write(b"\r\n".join(out))


if __name__ == "__main__":
    harness.main({"published_on_every_connection": published_on_every_connection,
                  "killed_during_upload": killed_during_upload})
