"""Runs the real Tessarin the way a user meets it: on its own X display with a window
manager, an accessibility bus to read the window as a screen reader does, and a network
namespace of its own, so that the program reaches no host outside the test.

Tests that use it need root (for the namespace) and exit with SKIP (77) otherwise.

Every process a test starts ends with the test, whatever its outcome: importing this module
makes the test process the subreaper of everything below it (an orphaned grandchild comes back
to it, not to init), turns SIGTERM and SIGHUP (ctest's time-out, a closed terminal) into an
ordinary exit that runs the tests' `finally` blocks, and at exit ends and reaps whatever still
runs below it (end_descendants).
"""
import atexit
import contextlib
import ctypes
import json
import os
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
CAPTION = "Internetsecurity and Tessarin V2.0"

# ctest gives each tier's tests this variable (tier and build folder); every process they start
# carries it, also those started with an environment of their own (see MARK), so the check at
# the end of the tier (leftover_processes.py) can tell its processes from everybody else's.
RUN_MARK = "TESSARIN_TEST_RUN"
MARK = {RUN_MARK: os.environ[RUN_MARK]} if RUN_MARK in os.environ else {}
PR_SET_CHILD_SUBREAPER = 36


def _process_table():
    """{pid: (parent pid, state letter)} of every process now."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue  # gone meanwhile
        table[int(entry)] = (int(fields[1]), fields[0])
    return table


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
    except OSError:
        return ""


def processes_below(pid=None):
    """The processes below `pid` (this one by default) that still run, zombies left out."""
    table = _process_table()
    found, frontier = [], [pid or os.getpid()]
    while frontier:
        parent = frontier.pop()
        for child, (ppid, state) in table.items():
            if ppid == parent:
                frontier.append(child)
                if state != "Z":
                    found.append(child)
    return found


def _reap():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def end_descendants(grace=3.0):
    """Ends every process still running below this one (SIGTERM, then SIGKILL after `grace`
    seconds), reaps them, and answers the command lines of those it had to end."""
    ended = {}
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5.0)):
        alive = processes_below()
        for pid in alive:
            ended.setdefault(pid, command_line(pid))
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + wait
        while alive and time.monotonic() < deadline:
            _reap()
            time.sleep(0.05)
            alive = processes_below()
        if not alive:
            break
    _reap()
    return list(ended.values())


def _end_with_the_test():
    left = end_descendants()
    if left:
        print("ended what the test left running: " + "; ".join(left), file=sys.stderr, flush=True)


def _terminated(signum, frame):
    raise SystemExit(128 + signum)


ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
signal.signal(signal.SIGTERM, _terminated)
signal.signal(signal.SIGHUP, _terminated)
atexit.register(_end_with_the_test)


def require_root():
    if os.geteuid() != 0:
        print("SKIP: needs root for its network namespace", flush=True)
        sys.exit(SKIP)
    for tool in ("Xvfb", "openbox", "dbus-daemon", "xdotool", "wmctrl", "xwininfo", "xprop"):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is missing (scripts/install-deps installs it)", flush=True)
            sys.exit(SKIP)


def wait_for(what, probe, timeout=15.0, interval=0.1):
    """Polls probe() until it gives something true; fails the test after the time-out."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


def run(*argv, env=None, check=True):
    return subprocess.run(argv, env=env, check=check, capture_output=True, text=True)


class Desktop:
    """Xvfb, openbox, a session bus on a path socket (abstract sockets do not cross network
    namespaces) and the accessibility bus."""

    def __init__(self, folder):
        self.folder = folder
        self.processes = []
        self.env = {}

    def __enter__(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(xvfb)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            display = pipe.readline().strip()
        bus = os.path.join(self.folder, "session-bus")
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.folder,
            "DISPLAY": ":" + display,
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + bus,
            "XDG_RUNTIME_DIR": runtime,
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "LANG": "C.UTF-8",
            **MARK,
        }
        self._start(["dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus])
        wait_for("the session bus", lambda: os.path.exists(bus))
        self._start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        # On a busy machine the window manager can take a while, or lose the race for the
        # display's selections to nothing in particular and quit: start it again then.
        for attempt in range(3):
            wm = self._start(["openbox"], log="openbox.log")
            try:
                wait_for("the window manager", lambda: "_NET_SUPPORTING_WM_CHECK" in
                         run("xprop", "-root", env=self.env, check=False).stdout, timeout=30)
                break
            except AssertionError:
                wm.kill()
                if attempt == 2:
                    raise
        os.environ.update(self.env)  # for the accessibility client in this process
        return self

    def _start(self, argv, log=None):
        errors = open(os.path.join(self.folder, log), "ab") if log else subprocess.DEVNULL
        process = subprocess.Popen(argv, env=self.env, stdout=subprocess.DEVNULL, stderr=errors)
        self.processes.append(process)
        return process

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            process.terminate()
        for process in reversed(self.processes):
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()

    def screenshot(self, name):
        """The whole screen as a PNG in the build folder, so a failure can be seen."""
        xwd = subprocess.run(["xwd", "-root", "-silent"], env=self.env, capture_output=True).stdout
        return convert_screenshot(xwd, name)

    def window_ids(self, pid, name):
        found = run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name",
                    "^" + name + "$", env=self.env, check=False).stdout.split()
        return [int(w) for w in found]

    def close_window(self, window):
        """A real close request, as the close box gives it. The window manager drops a request
        for a window it has not taken over yet, so it is sent again until the window is gone."""
        for _ in range(20):
            run("wmctrl", "-i", "-c", hex(window), env=self.env, check=False)
            deadline = time.monotonic() + 1.0
            while time.monotonic() < deadline:
                if run("xwininfo", "-id", hex(window), env=self.env, check=False).returncode != 0:
                    return
                time.sleep(0.05)

    def frame_geometry(self, window):
        """(left, top, width, height) of the window with its frame."""
        info = run("xwininfo", "-id", hex(window), env=self.env).stdout
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        extents = run("xprop", "-id", hex(window), "_NET_FRAME_EXTENTS", env=self.env).stdout
        left, right, top, bottom = (int(v) for v in extents.split("=")[1].split(","))
        x = int(values["Absolute upper-left X"]) - left
        y = int(values["Absolute upper-left Y"]) - top
        return (x, y, int(values["Width"]) + left + right, int(values["Height"]) + top + bottom)

    def window_state(self, window):
        return run("xprop", "-id", hex(window), "_NET_WM_STATE", env=self.env).stdout

    def _cardinal(self, *argv):
        """The first number of a property as xprop prints it; None when it is not set."""
        _, equals, value = run("xprop", *argv, env=self.env, check=False).stdout.partition("=")
        return int(value.split(",")[0]) if equals else None

    def current_desktop(self):
        return self._cardinal("-root", "_NET_CURRENT_DESKTOP")

    def switch_desktop(self, number):
        """The user goes to another desktop, as with the pager."""
        run("wmctrl", "-s", str(number), env=self.env)
        wait_for(f"desktop {number}", lambda: self.current_desktop() == number)

    def window_desktop(self, window):
        return self._cardinal("-id", hex(window), "_NET_WM_DESKTOP")

    def active_window(self):
        """The window the manager gave the focus to; None when none has it."""
        found = run("xprop", "-root", "_NET_ACTIVE_WINDOW", env=self.env, check=False).stdout
        return int(found.split("#")[1].split(",")[0], 16) if "#" in found else None

    def viewable(self, window):
        """Mapped and on the screen: on the desktop shown, not minimised."""
        return "IsViewable" in run("xwininfo", "-id", hex(window), env=self.env).stdout


class Namespace:
    """A network namespace of the test's own, with loopback only: no route leads out."""

    def __init__(self):
        self.name = "tess-" + secrets.token_hex(4)

    def __enter__(self):
        run("ip", "netns", "add", self.name)
        run("ip", "-n", self.name, "link", "set", "lo", "up")
        return self

    def __exit__(self, *exc):
        run("ip", "netns", "delete", self.name, check=False)


class Line:
    """The machine's namespace joined by a veth "line" to an ISP namespace: the machine is
    10.77.0.2/24 on `line`, the ISP 10.77.0.1/24 on `far`. Both exist only for the test."""

    MACHINE = "10.77.0.2"
    ISP = "10.77.0.1"

    def __init__(self, machine):
        self.machine = machine
        self.isp = Namespace()

    def __enter__(self):
        self.isp.__enter__()
        m, i = self.machine.name, self.isp.name
        run("ip", "-n", m, "link", "add", "line", "type", "veth", "peer", "name", "far", "netns", i)
        run("ip", "-n", m, "addr", "add", self.MACHINE + "/24", "dev", "line")
        run("ip", "-n", i, "addr", "add", self.ISP + "/24", "dev", "far")
        run("ip", "-n", m, "link", "set", "line", "up")
        run("ip", "-n", i, "link", "set", "far", "up")
        return self

    def __exit__(self, *exc):
        self.isp.__exit__(*exc)

    def machine_ip(self, *arguments):
        return run("ip", "-n", self.machine.name, *arguments)

    def machine_exec(self, *argv):
        return run("ip", "netns", "exec", self.machine.name, *argv)

    def isp_exec(self, *argv):
        return run("ip", "netns", "exec", self.isp.name, *argv)


def json_lines(path):
    """The records a helper process appended so far, one JSON object a line."""
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


class Helper:
    """A process of the test's own beside the program (a server, a recorder): ended by stop()
    or at the end of a `with` block, whichever comes first."""

    process = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
        self.process.wait()


class Sniffer(Helper):
    """The echo requests that arrive on the ISP's end of the line."""

    def __init__(self, line, folder):
        self.log = os.path.join(folder, "echo-requests.jsonl")
        script = os.path.join(os.path.dirname(__file__), "sniffer.py")
        self.process = subprocess.Popen(["ip", "netns", "exec", line.isp.name, "/usr/bin/python3", script,
                                         "far", self.log], stdout=subprocess.DEVNULL)

    def requests(self):
        return json_lines(self.log)


class FtpServer(Helper):
    """Debian's pyftpdlib on the ISP's end of the line, port 2121, user "tess". Every upload
    is logged with the routes the machine had at that moment."""

    PORT = 2121
    USER = "tess"
    PASSWORD = "s3cret pass"

    def __init__(self, line, folder):
        self.root = os.path.join(folder, "ftp-root")
        os.makedirs(self.root)
        os.chmod(self.root, 0o777)
        self.log = os.path.join(folder, "uploads.jsonl")
        script = os.path.join(os.path.dirname(__file__), "..", "netns", "ftp_server.py")
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", line.isp.name, "/usr/bin/python3", script, "--address", line.ISP,
             "--port", str(self.PORT), "--root", self.root, "--user", self.USER, "--password", self.PASSWORD,
             "--client-namespace", line.machine.name, "--log", self.log],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        probe = ("import socket; socket.create_connection(('%s', %d), 1)" % (line.ISP, self.PORT))
        try:
            wait_for("the FTP server", lambda: subprocess.run(
                ["ip", "netns", "exec", line.isp.name, "/usr/bin/python3", "-c", probe],
                capture_output=True).returncode == 0)
        except BaseException:
            self.stop()
            raise

    def uploads(self):
        return json_lines(self.log)


def descendants_of(pid):
    """The pids of a process's children, grandchildren, ..., as the kernel lists them now."""
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                for child in f.read().split():
                    found.append(int(child))
                    found.extend(descendants_of(int(child)))
    except OSError:
        pass
    return found


class Vsftpd:
    """Debian's vsftpd on the ISP's end of the line: started by the test with a configuration
    file of its own (never the machine's service), port 2121, active mode only. Its one local
    user, "tess", exists only where the server runs: a passwd, group and shadow of the test's
    own are bound over the machine's in a private mount namespace of the server. Uploads land
    in `home`."""

    PORT = 2121
    USER = "tess"
    PASSWORD = "s3cret pass"

    def __init__(self, line, folder):
        if shutil.which("vsftpd") is None and not os.path.exists("/usr/sbin/vsftpd"):
            print("SKIP: vsftpd is missing (scripts/install-deps installs it)", flush=True)
            sys.exit(SKIP)
        self.folder = os.path.join(folder, "vsftpd")
        os.makedirs(self.folder)
        os.chmod(folder, 0o711)  # the user's home lies below it
        os.chmod(self.folder, 0o711)
        uid = self._free_id()
        self.home = os.path.join(self.folder, "home")
        os.makedirs(self.home)
        os.chown(self.home, uid, uid)
        empty = os.path.join(self.folder, "empty")
        os.makedirs(empty, mode=0o755)
        hashed = subprocess.run(["openssl", "passwd", "-6", "-stdin"], input=self.PASSWORD,
                                capture_output=True, text=True, check=True).stdout.strip()
        binds = []
        for name, entry in (("passwd", f"{self.USER}:x:{uid}:{uid}::{self.home}:/bin/sh"),
                            ("group", f"{self.USER}:x:{uid}:"),
                            ("shadow", f"{self.USER}:{hashed}:19000:0:99999:7:::")):
            copy = os.path.join(self.folder, name)
            with open(f"/etc/{name}") as f:
                original = f.read()
            with open(copy, "w") as f:
                f.write(original + ("" if original.endswith("\n") else "\n") + entry + "\n")
            os.chmod(copy, 0o640 if name == "shadow" else 0o644)
            binds.append(f"mount --bind '{copy}' /etc/{name}")
        self.log = os.path.join(self.folder, "vsftpd.log")
        config = os.path.join(self.folder, "vsftpd.conf")
        with open(config, "w") as f:
            f.write("\n".join([
                "listen=YES", "listen_ipv6=NO", f"listen_address={line.ISP}", f"listen_port={self.PORT}",
                "background=NO", "anonymous_enable=NO", "local_enable=YES", "write_enable=YES",
                "pasv_enable=NO", "port_enable=YES", "connect_from_port_20=NO",
                "pam_service_name=vsftpd", f"secure_chroot_dir={empty}", "seccomp_sandbox=NO",
                "xferlog_enable=NO", "dual_log_enable=YES", f"vsftpd_log_file={self.log}",
                "local_umask=022", ""]))
        script = " && ".join(binds) + f" && exec ip netns exec '{line.isp.name}' vsftpd '{config}'"
        self.process = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sh", "-c", script],
                                        stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(self.folder, "stderr.log"), "ab"))
        probe = ("import socket; socket.create_connection(('%s', %d), 1).recv(3)" % (line.ISP, self.PORT))
        wait_for("vsftpd", lambda: self.process.poll() is None and subprocess.run(
            ["ip", "netns", "exec", line.isp.name, "/usr/bin/python3", "-c", probe],
            capture_output=True).returncode == 0)

    @staticmethod
    def _free_id():
        with open("/etc/passwd") as f:
            users = {int(row.split(":")[2]) for row in f if row.count(":") >= 3}
        with open("/etc/group") as f:
            groups = {int(row.split(":")[2]) for row in f if row.count(":") >= 3}
        return next(i for i in range(61000, 65000) if i not in users and i not in groups)

    def stored(self, name):
        """The bytes of a file the server stored, None while there is none."""
        path = os.path.join(self.home, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def sessions(self):
        """The processes serving the clients (the listener's descendants)."""
        return descendants_of(self.process.pid)

    def stop(self, failed=False):
        for pid in [self.process.pid] + self.sessions():
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        self.process.wait()
        if failed and os.path.exists(self.log):
            with open(self.log) as f:
                print("vsftpd's log:\n" + f.read(), flush=True)


class Dialer:
    """A test pppd and its peers folder, put in place of the real ones in a private mount
    namespace of the program: the machine's own /usr/sbin/pppd and /etc/ppp/peers are not
    touched. A peer file is a shell script that does what the dial does; every call is
    appended to `calls`."""

    def __init__(self, folder):
        self.folder = os.path.join(folder, "dialer")
        self.peers = os.path.join(self.folder, "peers")
        os.makedirs(self.peers)
        self.calls = os.path.join(self.folder, "calls")
        self.pppd = os.path.join(self.folder, "pppd")
        with open(self.pppd, "w") as f:
            f.write("#!/bin/sh\n"
                    f"echo \"$*\" >> '{self.calls}'\n"
                    "[ \"$1\" = call ] && [ \"$3\" = updetach ] || exit 2\n"
                    ". \"/etc/ppp/peers/$2\"\n")
        os.chmod(self.pppd, 0o755)

    def peer(self, name, script):
        with open(os.path.join(self.peers, name), "w") as f:
            f.write(script)

    def dialled(self):
        if not os.path.exists(self.calls):
            return []
        with open(self.calls) as f:
            return f.read().splitlines()

    def wrap(self, argv):
        if not (os.path.exists("/usr/sbin/pppd") and os.path.isdir("/etc/ppp/peers")):
            print("SKIP: needs the ppp package to put a test pppd in its place", flush=True)
            sys.exit(SKIP)
        mounts = (f"mount --bind '{self.pppd}' /usr/sbin/pppd && "
                  f"mount --bind '{self.peers}' /etc/ppp/peers && exec \"$@\"")
        return ["unshare", "--mount", "--propagation", "private", "sh", "-c", mounts, "sh"] + argv


def private_run_user(folder):
    """A shell step that puts folders of the test's own over /run/user and /run/tessarin: the
    program's lock file (and its record of a removed route) live in /run/tessarin for root and
    in /run/user/<uid> for another user, whatever the environment says, so copies of one test
    meet there and copies of parallel tests do not. Run it inside a private mount namespace.
    (An empty /run/tessarin, as the program would make it, is the mount point.)"""
    base = os.path.join(folder, "run-user")
    os.makedirs(os.path.join(base, str(os.geteuid())), mode=0o700, exist_ok=True)
    own = os.path.join(folder, "run-tessarin")
    os.makedirs(own, mode=0o700, exist_ok=True)
    os.chmod(own, 0o700)
    return (f"mkdir -p /run/user && mount --bind '{base}' /run/user && "
            f"mkdir -p -m 0700 /run/tessarin && mount --bind '{own}' /run/tessarin")


class Program:
    """A copy of build/tessarin in a folder of its own, so its configuration file is there."""

    def __init__(self, desktop, namespace, folder, dialer=None):
        self.desktop = desktop
        self.namespace = namespace
        self.dialer = dialer
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.executable = os.path.join(folder, "tessarin")
        if not os.path.exists(self.executable):
            shutil.copy2(os.path.join(BUILD_DIR, "tessarin"), self.executable)
        self.config = os.path.join(folder, "VarnConfig.cfg")
        self.process = None

    def start(self):
        # ip netns exec (and the dialer's wrapper) replace themselves with the program, so
        # the pid is the program's.
        argv = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                private_run_user(self.desktop.folder) + ' && exec "$@"', "sh",
                "ip", "netns", "exec", self.namespace.name, self.executable]
        if self.dialer is not None:
            argv = self.dialer.wrap(argv)
        self.process = subprocess.Popen(
            argv,
            cwd=self.folder, env=self.desktop.env, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.folder, "stderr.log"), "ab"))
        return self

    @property
    def pid(self):
        return self.process.pid

    def main_window(self, timeout=30.0):
        return wait_for("the main window",
                        lambda: self.desktop.window_ids(self.pid, CAPTION), timeout)[0]

    def wait(self, timeout=30.0):
        return self.process.wait(timeout=timeout)

    def running(self):
        return self.process.poll() is None

    def stop(self):
        if self.process is not None and self.running():
            self.process.kill()
            self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def config_bytes(self):
        with open(self.config, "rb") as f:
            return f.read()


def convert_screenshot(xwd, name):
    """An X window dump (bytes, or the path of a file) as build/screenshots/NAME.png."""
    if isinstance(xwd, str):
        with open(xwd, "rb") as f:
            xwd = f.read()
    target = os.path.join(BUILD_DIR, "screenshots", name + ".png")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    subprocess.run(["convert", "xwd:-", target], input=xwd, check=False)
    return target


def accessible_app(pid, timeout=30.0):
    import pyatspi

    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        return None

    return wait_for(f"process {pid} on the accessibility bus", find, timeout)


def descendants(accessible):
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def texts(accessible):
    """Every name under an accessible, in tree order (for labels: their text)."""
    return [child.name for child in descendants(accessible) if child.name]


def shown(pid, role, predicate, timeout=30.0):
    """Waits until a control of that role shows a text the predicate accepts; answers it."""
    last = []

    def find():
        last[:] = [c.name for c in descendants(accessible_app(pid, timeout)) if c.getRoleName() == role]
        return next((name for name in last if predicate(name)), None)
    try:
        return wait_for(f"a {role} as expected", find, timeout)
    except AssertionError as failure:
        raise AssertionError(f"{failure}; the {role}s show {last}") from None


class StatusRecorder(Helper):
    """Every text the program's status line showed, in order, read by a process of its own
    (which also ends by itself once the test process is gone)."""

    def __init__(self, desktop, pid, folder):
        self.log = os.path.join(folder, f"status-{pid}.txt")
        script = os.path.join(os.path.dirname(__file__), "status_recorder.py")
        self.process = subprocess.Popen(["/usr/bin/python3", script, str(pid), self.log], env=desktop.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def texts(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().splitlines()

    def wait_for(self, text, timeout=30.0):
        return wait_for(f"the status line to show {text!r}", lambda: text in self.texts(), timeout)


def status_text(pid, text, timeout=30.0):
    return shown(pid, "status bar", lambda name: name == text, timeout)


def label_values(pid):
    return [c.name for c in descendants(accessible_app(pid)) if c.getRoleName() == "label"]


def gauge_values(pid):
    values = []
    for child in descendants(accessible_app(pid)):
        if child.getRoleName() == "progress bar":
            values.append(child.queryValue().currentValue)
    return values


def message_box(pid, caption, timeout=30.0):
    """The top-level box of the process with this caption, once it shows its text."""
    def find():
        app = accessible_app(pid, timeout)
        for i in range(app.childCount):
            window = app.getChildAtIndex(i)
            if window is not None and window.name == caption and window.getRoleName() in (
                    "dialog", "alert"):
                return window
        return None
    return wait_for(f"a box captioned {caption!r}", find, timeout)


def press(accessible, button_name):
    for child in descendants(accessible):
        if child.getRoleName() == "push button" and child.name == button_name:
            action = child.queryAction()
            for i in range(action.nActions):
                if action.getName(i) in ("Press", "press", "click"):
                    action.doAction(i)
                    return
    raise AssertionError(f"no button {button_name!r}")


BUILD_DIR = os.environ.get("TESSARIN_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))


@contextlib.contextmanager
def session():
    """Desktop, namespace and a scratch folder, torn down in reverse. One per process: the
    accessibility client stays connected to the first session's bus."""
    require_root()
    folder = tempfile.mkdtemp(prefix="tessarin-e2e-")
    try:
        with Desktop(folder) as desktop, Namespace() as namespace:
            yield desktop, namespace, folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main(scenarios):
    """Runs the scenario named by the first argument."""
    name = sys.argv[1]
    try:
        scenarios[name]()
    except (AssertionError, subprocess.TimeoutExpired) as failure:
        print(f"FAIL {name}: {failure}", flush=True)
        sys.exit(1)
    print(f"PASS {name}", flush=True)
