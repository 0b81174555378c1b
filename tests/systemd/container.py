"""A real systemd for the tests: a Debian 12 tree made once with mmdebstrap and cached outside
the repository, the built tessarind package installed into a copy of it with apt (as an
operator would: `apt install ./tessarind_*.deb`), booted with `systemd-nspawn -b` inside a
network namespace of the test. The container shares that namespace, so it reaches only the
test's own line and ISP namespace (harness.Line), and nothing beyond.

Tests that use it exit with SKIP (77), saying why, where it cannot run: not root, mmdebstrap or
systemd-nspawn missing, no package built (make deb), or no Debian registry reachable for the
tree's first making.
"""
import contextlib
import fcntl
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
import harness  # noqa: E402

SKIP = harness.SKIP
# Booting needs systemd and dbus (logind); everything else comes with the package.
TREE_PACKAGES = "systemd,systemd-sysv,dbus"
TREE_KEY = f"bookworm minbase {TREE_PACKAGES} with apt lists\n"
TREE_DAYS = 30
CACHE = os.environ.get("TESSARIN_SYSTEMD_CACHE", "/var/cache/tessarin/debian12-systemd")
# What apt and mmdebstrap say when the registry cannot be reached.
UNREACHABLE = ("Temporary failure resolving", "Could not resolve", "Failed to fetch", "Unable to connect",
               "Network is unreachable", "Connection timed out", "Could not connect")


def skip(reason):
    print(f"SKIP: {reason}", flush=True)
    sys.exit(SKIP)


def require():
    """Skips unless the tier can run here; answers the package to install."""
    if os.geteuid() != 0:
        skip("needs root for its network namespaces and systemd-nspawn")
    for tool, package in (("mmdebstrap", "mmdebstrap"), ("systemd-nspawn", "systemd-container"),
                          ("nft", "nftables")):
        if shutil.which(tool) is None:
            skip(f"{tool} is missing (scripts/install-deps installs {package})")
    found = sorted(glob.glob(os.path.join(harness.BUILD_DIR, "deb", "tessarind_*.deb")))
    if not found:
        skip(f"no tessarind package in {harness.BUILD_DIR}/deb: make deb builds it (make test does)")
    return found[-1]


@contextlib.contextmanager
def cache_lock():
    """One test at a time makes the tree or fills the shared package cache."""
    os.makedirs(os.path.dirname(CACHE), exist_ok=True)
    with open(CACHE + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def base_tree():
    """The cached fresh tree, made on first use (about 20 s)."""
    base = os.path.join(CACHE, "base")
    key = os.path.join(CACHE, "key")
    with cache_lock():
        # Remade once a month: its package lists must still name what the registry holds.
        if (os.path.isdir(base) and os.path.exists(key) and open(key).read() == TREE_KEY
                and time.time() - os.path.getmtime(key) < TREE_DAYS * 86400):
            return base
        shutil.rmtree(CACHE, ignore_errors=True)
        os.makedirs(CACHE)
        making = base + ".new"
        # The host's apt sources for the same release; the lists stay, so the package installs
        # from the cache below without the registry once its dependencies have been fetched.
        made = subprocess.run(["mmdebstrap", "--variant=minbase", "--include=" + TREE_PACKAGES,
                               "--skip=cleanup/apt/lists", "bookworm", making],
                              capture_output=True, text=True)
        if made.returncode != 0:
            shutil.rmtree(making, ignore_errors=True)
            if any(text in made.stderr for text in UNREACHABLE):
                skip("no Debian registry reachable to make the Debian 12 tree")
            raise AssertionError(f"mmdebstrap failed: {made.stderr[-2000:]}")
        os.rename(making, base)
        with open(key, "w") as f:
            f.write(TREE_KEY)
        return base


def run(*argv, check=True, timeout=60, input=None):
    done = subprocess.run(argv, capture_output=True, text=True, timeout=timeout, input=input)
    if check and done.returncode != 0:
        raise AssertionError(f"{' '.join(argv)}: {done.returncode} {done.stdout} {done.stderr}")
    return done


class Tree:
    """A copy of the cached tree (an overlay: the cache stays as it was) with the package
    installed, removed again at the end. With installed=False only what the package depends on
    is installed, so that a test installs the package itself in the booted machine (dpkg -i:
    the machine reaches no registry)."""

    def __init__(self, package, installed=True):
        self.package = package
        self.installed = installed
        self.folder = tempfile.mkdtemp(prefix="tessarin-systemd-")
        self.root = os.path.join(self.folder, "root")
        self.mounted = False

    def __enter__(self):
        try:
            return self._make()
        except BaseException:
            self.__exit__(None, None, None)  # nothing stays mounted after a skip or a failure
            raise

    def _make(self):
        base = base_tree()
        upper, work = os.path.join(self.folder, "upper"), os.path.join(self.folder, "work")
        for path in (upper, work, self.root):
            os.makedirs(path)
        run("mount", "-t", "overlay", "overlay", "-o", f"lowerdir={base},upperdir={upper},workdir={work}", self.root)
        self.mounted = True
        if glob.glob(os.path.join(self.root, "usr/lib/x86_64-linux-gnu/libcurl.so.4*")):
            raise AssertionError("the fresh tree has libcurl already: the package's dependency would not show")
        self.install()
        return self

    def install(self):
        """apt install ./tessarind_*.deb in the tree, not booted, with a package cache shared by
        all runs: the registry is asked only when that cache lacks a dependency. Without the
        package, apt satisfies its Depends alone."""
        archives = os.path.join(CACHE, "archives")
        os.makedirs(os.path.join(archives, "partial"), exist_ok=True)
        name = os.path.basename(self.package)
        with cache_lock():
            done = run("systemd-nspawn", "-q", "-D", self.root, "--register=no", "--keep-unit", "--pipe",
                       f"--bind={archives}:/var/cache/apt/archives",
                       f"--bind-ro={os.path.dirname(os.path.abspath(self.package))}:/packages",
                       "--chdir=/packages", "--setenv=DEBIAN_FRONTEND=noninteractive",
                       "apt", "-y", "-q", "-o", "APT::Keep-Downloaded-Packages=true",
                       *(["install", "./" + name] if self.installed else ["satisfy", self.depends()]),
                       check=False, timeout=300)
        if done.returncode != 0:
            if any(text in done.stdout + done.stderr for text in UNREACHABLE):
                skip("no Debian registry reachable for the package's dependencies")
            raise AssertionError(f"apt for ./{name}: {done.stdout[-3000:]} {done.stderr[-2000:]}")
        self.install_log = done.stdout

    def depends(self):
        return run("dpkg-deb", "--field", self.package, "Depends").stdout.strip()

    def path(self, inside):
        return os.path.join(self.root, inside.lstrip("/"))

    def write(self, inside, text, mode=0o644):
        target = self.path(inside)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w" if isinstance(text, str) else "wb") as f:
            f.write(text)
        os.chmod(target, mode)

    def __exit__(self, *exc):
        if self.mounted:
            run("umount", self.root, check=False)
        shutil.rmtree(self.folder, ignore_errors=True)


class Machine:
    """The tree booted with systemd-nspawn -b in the namespace `namespace` (shared, so the
    container's network is exactly that namespace's). Commands run inside with nsenter."""

    def __init__(self, tree, namespace):
        self.tree = tree
        self.namespace = namespace
        self.nspawn = None
        self.leader = None

    def __enter__(self):
        try:
            return self._boot()
        except BaseException:
            self.__exit__(None, None, None)  # no container outlives a boot that failed
            raise

    def _boot(self):
        # nsenter, not `ip netns exec`: that one mounts a new /sys, without the cgroup
        # hierarchy nspawn needs. The machine is neither registered nor given a scope: this
        # host need not run systemd itself.
        self.log = open(os.path.join(self.tree.folder, "boot.log"), "wb")
        self.nspawn = subprocess.Popen(
            ["nsenter", f"--net=/run/netns/{self.namespace.name}", "systemd-nspawn", "-q", "-b",
             "-D", self.tree.root, "--register=no", "--keep-unit", "--console=passive",
             "--capability=CAP_NET_ADMIN", "--machine=" + self.namespace.name],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        self.leader = harness.wait_for("the container's init", self._leader, timeout=30)
        try:
            harness.wait_for("the boot to finish", lambda: self.sh(
                "systemctl is-system-running", check=False).stdout.strip() in ("running", "degraded"), timeout=90)
        except AssertionError as failure:
            state = self.sh("systemctl is-system-running; systemctl list-jobs --no-pager; systemctl --failed "
                            "--no-pager", check=False).stdout
            raise AssertionError(f"{failure}: {state}") from None
        return self

    def _leader(self):
        if self.nspawn.poll() is not None:
            raise AssertionError(f"systemd-nspawn ended: {open(self.log.name).read()[-2000:]}")
        # The container's init is the child that runs systemd: nspawn's outer child, which
        # makes it and goes, is a child of nspawn for a moment too.
        for child in run("pgrep", "-P", str(self.nspawn.pid), check=False).stdout.split():
            try:
                with open(f"/proc/{child}/comm") as f:
                    if f.read().strip() == "systemd":
                        return int(child)
            except OSError:
                continue
        return None

    def sh(self, script, check=True, timeout=60):
        """A shell command inside the booted container."""
        return run("nsenter", "-t", str(self.leader), "-a", "/bin/sh", "-c", script, check=check, timeout=timeout)

    def start(self, unit, before="", timeout=150):
        """systemctl start; a start that fails says what the unit's journal and status say."""
        done = self.sh(f"{before}systemctl start {unit}", check=False, timeout=timeout)
        if done.returncode != 0:
            status = self.sh(f"systemctl status --no-pager {unit}", check=False).stdout
            raise AssertionError(f"systemctl start {unit}: {done.returncode} {done.stderr}\n{status}\n"
                                 + self.journal("-u", unit)[-3000:])
        return done

    def show(self, unit, *properties):
        out = self.sh(f"systemctl show {unit} " + " ".join("-p " + p for p in properties)).stdout
        return dict(line.split("=", 1) for line in out.splitlines() if "=" in line)

    def journal(self, *arguments):
        return self.sh("journalctl --no-pager -o cat " + " ".join(arguments), check=False).stdout

    def __exit__(self, *exc):
        if self.nspawn is None:
            return
        if self.nspawn.poll() is None:
            if self.leader is not None:
                # systemd's own poweroff request: SIGRTMIN+4 to its init.
                os.kill(self.leader, signal.SIGRTMIN + 4)
            else:
                self.nspawn.terminate()  # nspawn stops the container it runs
        try:
            self.nspawn.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.nspawn.kill()
            self.nspawn.wait()
        self.log.close()
