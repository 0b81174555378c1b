"""Runs the Windows build under Wine: a display of its own (Xvfb), a Wine prefix of its own per
test (copied from one booted template, since a boot takes seconds), and, for the program, a
network namespace of its own: one prefix per namespace, since a wineserver serves the
namespace it started in. The window is read back by window_reader.exe, a second Wine process.

A test exits with SKIP (77) and says why when Wine, Xvfb or (for namespaces) root is missing.
"""
import contextlib
import fcntl
import os
import pwd
import re
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import harness  # noqa: E402  (namespaces, the line, the sniffer: shared with the e2e tier)
from harness import wait_for  # noqa: E402

WIN_BUILD = os.environ.get("TESSARIN_WIN_BUILD_DIR", os.path.join(HERE, "..", "..", "build-win"))
TEMPLATE = os.environ.get("TESSARIN_WINE_TEMPLATE", os.path.join(WIN_BUILD, "wine-template"))
CAPTION = "Internetsecurity and Tessarin V2.0"
BOOT_TIMEOUT = 300  # a first boot on a busy machine can take a minute


def find_tool(*names):
    for name in names:
        path = name if os.path.isabs(name) else shutil.which(name)
        if path and os.access(path, os.X_OK):
            return path
    return None


WINE = find_tool("/usr/lib/wine/wine64", "wine64", "wine")
WINESERVER = find_tool("/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver", "wineserver")


def require_wine():
    if WINE is None or WINESERVER is None:
        print("SKIP: Wine is missing (Debian's wine64; scripts/install-deps installs it)", flush=True)
        sys.exit(SKIP)
    for tool in ("Xvfb", "xdpyinfo"):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is missing (scripts/install-deps installs it)", flush=True)
            sys.exit(SKIP)


def require_root():
    if os.geteuid() != 0:
        print("SKIP: needs root for its network namespaces", flush=True)
        sys.exit(SKIP)


def windows_binary(name):
    path = os.path.join(WIN_BUILD, name)
    if not os.path.exists(path):
        raise AssertionError(f"{path} is missing: build it with `make windows`")
    return path


def require_tools(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is missing (scripts/install-deps installs it)", flush=True)
            sys.exit(SKIP)


def file_version(exe):
    """The version resource of a Windows program as Explorer's file properties show it: the
    fixed FILEVERSION and PRODUCTVERSION as dotted text, and the strings of StringFileInfo."""
    done = subprocess.run(["wrestool", "-x", "--raw", "--type=16", exe], capture_output=True)
    blob = done.stdout
    at = blob.find(struct.pack("<I", 0xFEEF04BD))
    if done.returncode != 0 or at < 0:
        raise AssertionError(f"{exe} has no version resource")
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", blob, at + 8)

    def dotted(ms, ls):
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    # Each String is a header of three WORDs, the key, padding to 32 bits and the value, all
    # UTF-16 and ended by a NUL.
    text = blob[at:].decode("utf-16-le", "replace")
    strings = {}
    for key in ("CompanyName", "FileDescription", "FileVersion", "ProductName", "ProductVersion"):
        found = re.search(key + "\0+([^\0]*)", text)
        if found:
            strings[key] = found.group(1)
    return {"file": dotted(file_ms, file_ls), "product": dotted(product_ms, product_ls), "strings": strings}


class Display:
    """An Xvfb of the test's own; the number comes from Xvfb itself (-displayfd)."""

    def __init__(self):
        self.process = None
        self.name = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            self.name = ":" + pipe.readline().strip()
        wait_for("the X server", lambda: subprocess.run(
            ["xdpyinfo", "-display", self.name], capture_output=True).returncode == 0, timeout=30)
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()

    def screenshot(self, target, crop=None):
        xwd = subprocess.run(["xwd", "-root", "-silent", "-display", self.name], capture_output=True).stdout
        argv = ["convert", "xwd:-"] + (["-crop", crop, "+repage"] if crop else []) + [target]
        subprocess.run(argv, input=xwd, check=False)
        return target


def wine_env(prefix, display, home):
    return {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": home,
        "USER": pwd.getpwuid(os.getuid()).pw_name,
        "WINEPREFIX": prefix,
        "WINEDEBUG": os.environ.get("WINEDEBUG", "-all"),
        # A crash ends the process instead of waiting in the debugger; no Mono or Gecko
        # installer is offered.
        "WINEDLLOVERRIDES": "winedbg.exe=d;mscoree=d;mshtml=d",
        "DISPLAY": display,
        "LANG": "C.UTF-8",
    }


def boot(prefix, display, home, namespace=None):
    env = wine_env(prefix, display, home)
    argv = [WINE, "wineboot", "-i"]
    if namespace:
        argv = ["ip", "netns", "exec", namespace] + argv
    subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=BOOT_TIMEOUT)
    # The registry reaches the disk when the wineserver ends.
    subprocess.run([WINESERVER, "-w"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=BOOT_TIMEOUT)
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        raise AssertionError("wineboot made no prefix")


def ensure_template(display):
    """The booted prefix every test copies; made once, by whichever test comes first."""
    marker = os.path.join(TEMPLATE, ".complete")
    os.makedirs(os.path.dirname(TEMPLATE), exist_ok=True)
    with open(TEMPLATE + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(marker):
            return
        shutil.rmtree(TEMPLATE, ignore_errors=True)
        home = tempfile.mkdtemp(prefix="tessarin-wine-home-")
        try:
            if os.geteuid() == 0:
                with harness.Namespace() as alone:  # wineboot reaches nothing outside
                    boot(TEMPLATE, display, home, alone.name)
            else:
                boot(TEMPLATE, display, home)
        finally:
            shutil.rmtree(home, ignore_errors=True)
        open(marker, "w").close()


class Prefix:
    """A Wine prefix in the test's folder, for one namespace (or none)."""

    def __init__(self, folder, display, namespace=None):
        self.folder = folder
        self.display = display
        self.namespace = namespace
        self.path = os.path.join(folder, "prefix")
        self.env = wine_env(self.path, display.name, folder)

    def __enter__(self):
        ensure_template(self.display.name)
        subprocess.run(["cp", "-a", TEMPLATE, self.path], check=True)
        # The wineserver, started here in this namespace, for as long as the prefix is used.
        subprocess.run(self.argv([WINESERVER, "-p"]), env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        # Brings the copied prefix up to date before two processes start at once.
        self.wine("cmd.exe", "/c", "ver", timeout=BOOT_TIMEOUT)
        return self

    def __exit__(self, *exc):
        subprocess.run(self.argv([WINESERVER, "-k"]), env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)

    def stop_server(self):
        """Ends the wineserver and every process of the prefix, and waits for that."""
        for flag in ("-k", "-w"):
            subprocess.run(self.argv([WINESERVER, flag]), env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60)

    def start_server(self, argv_prefix=()):
        subprocess.run(list(argv_prefix) + self.argv([WINESERVER, "-p"]), env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

    def argv(self, argv):
        return (["ip", "netns", "exec", self.namespace] if self.namespace else []) + argv

    def wine(self, *args, cwd=None, timeout=120):
        """Runs a Windows program to its end. Its output goes through files, not pipes: the
        Wine system processes it may start (services, the desktop) outlive it and would hold
        a pipe open."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            done = subprocess.run(self.argv([WINE] + list(args)), env=self.env, cwd=cwd or self.folder,
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=timeout)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(done.args, done.returncode, out.read(), err.read())

    def start(self, exe, cwd, log):
        return subprocess.Popen(self.argv([WINE, exe]), env=self.env, cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=open(log, "ab"))

    def registry(self, key):
        """KEY and the keys under it, read back with reg.exe: {key: {name: (type, data)}}."""
        done = self.wine("reg", "query", key, "/s")
        keys = {}
        values = None
        for line in done.stdout.decode("utf-8", "replace").replace("\r", "").splitlines():
            if line.startswith("HKEY_"):
                values = keys.setdefault(line, {})
            elif line.startswith("    ") and values is not None:
                name, kind, data = (line[4:].split("    ", 2) + ["", ""])[:3]
                values[name] = (kind, data)
        return keys

    def drive_c(self, *parts):
        return os.path.join(self.path, "drive_c", *parts)

    def appdata(self, *parts):
        user = pwd.getpwuid(os.getuid()).pw_name  # Wine names the profile after the Unix user
        return self.drive_c("users", user, "AppData", "Roaming", *parts)


class Reader:
    """window_reader.exe in the program's prefix and namespace."""

    def __init__(self, prefix):
        self.prefix = prefix
        self.exe = windows_binary("window_reader.exe")

    def call(self, *args, timeout=60):
        done = self.prefix.wine(self.exe, *args, timeout=timeout)
        self.last_error = done.stderr.decode("utf-8", "replace")[-500:]
        return done.returncode, done.stdout.decode("cp1252").replace("\r", "")

    def wait_window(self, timeout_ms=60000):
        # On a loaded machine Wine itself now and then fails to start the reader (an exit code
        # of Wine's, not the reader's 0 or 1): ask again rather than fail the program.
        for _ in range(3):
            code, out = self.call("wait", str(timeout_ms), timeout=timeout_ms / 1000 + 60)
            if code in (0, 1):
                break
        if code != 0:
            raise AssertionError(f"the main window did not show (reader: {code}, {self.last_error})")

    def read(self):
        code, out = self.call("read")
        if code != 0:
            return {}
        values = {}
        for line in out.splitlines():
            key, _, value = line.partition("\t")
            values[key] = value
        return values

    def shown(self, what, predicate, timeout=60.0):
        last = {}

        def probe():
            last.clear()
            last.update(self.read())
            return predicate(last)
        try:
            wait_for(what, probe, timeout=timeout, interval=0.3)
        except AssertionError:
            raise AssertionError(f"timed out waiting for {what}; the window showed {last}")
        return last

    def geometry(self):
        code, out = self.call("geometry")
        rows = {}
        for line in out.splitlines():
            key, _, value = line.partition(" ")
            rows[key] = value.split()
        return rows

    def state(self):
        """{"iconic": 0 or 1, "visible": ..., "foreground": ...} of the main window."""
        code, out = self.call("state")
        return {k: int(v) for k, _, v in (line.partition(" ") for line in out.splitlines())} if code == 0 else {}

    def box(self, title, timeout_ms=30000):
        code, out = self.call("box", title, str(timeout_ms), timeout=timeout_ms / 1000 + 60)
        if code != 0:
            raise AssertionError(f"no message box titled {title!r}")
        return out.partition("\t")[2].strip()


@contextlib.contextmanager
def scratch():
    folder = tempfile.mkdtemp(prefix="tessarin-wine-")
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


@contextlib.contextmanager
def session():
    """Root, a display, a namespace with loopback only and a prefix for it."""
    require_wine()
    require_root()
    with scratch() as folder, Display() as display, harness.Namespace() as namespace, \
            Prefix(folder, display, namespace.name) as prefix:
        yield folder, display, namespace, prefix


def main(scenarios):
    name = sys.argv[1]
    try:
        scenarios[name]()
    except (AssertionError, subprocess.TimeoutExpired) as failure:
        print(f"FAIL {name}: {failure}", flush=True)
        sys.exit(1)
    print(f"PASS {name}", flush=True)

