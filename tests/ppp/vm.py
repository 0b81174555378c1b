"""A real PPP link for the tests: this machine's kernel has none, so a small virtual machine
(qemu, software emulation) boots Debian 12's own kernel from a disk image made once with
mmdebstrap and cached outside the repository. The image holds the kernel's PPP, pppd, iproute2
and the libraries the built tessarind needs; the built program and the repository's tests/
folder come in through 9p shares, and so do the results. The machine has no network device:
nothing it does leaves it.

A run boots the image (its writes go to a throw-away overlay, the cache stays as it was) with a
small init of the image's own, which mounts the shares and runs the argv it is given inside,
then powers the machine off. The first run makes the image (a few minutes: the kernel and its
initramfs), the others find it.

Tests that use it exit with SKIP (77), saying why, where it cannot run: not root, qemu or
mmdebstrap missing, qemu without software emulation, no built tessarind, or no Debian registry
reachable for the image's first making.
"""
import contextlib
import fcntl
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
QEMU = "qemu-system-x86_64"
CACHE = os.environ.get("TESSARIN_PPP_CACHE", "/var/cache/tessarin/debian12-ppp")
BUILD_DIR = os.environ.get("TESSARIN_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
TESTS_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
# The kernel and its PPP; pppd; ip for the namespaces; the far end's FTP server and a ping to
# put traffic on the line.
BASE_PACKAGES = ("linux-image-amd64", "ppp", "iproute2", "kmod", "python3-pyftpdlib", "iputils-ping")
# What apt and mmdebstrap say when the registry cannot be reached.
UNREACHABLE = ("Temporary failure resolving", "Could not resolve", "Failed to fetch", "Unable to connect",
               "Network is unreachable", "Connection timed out", "Could not connect")

# PID 1 of the machine. The kernel hands init no PATH; the argv after the command line's "--"
# is what to run. The shell reaps the daemons that end up its children (pppd detaches); the
# command's status is left in the work share for the host.
INIT = r"""#!/bin/sh
export PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8
# The initramfs hands over /proc, /sys and /dev mounted.
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sys /sys
mountpoint -q /dev || mount -t devtmpfs dev /dev
mkdir -p /dev/pts /dev/shm
mountpoint -q /dev/pts || mount -t devpts devpts /dev/pts
mount -t tmpfs tmp /tmp
mount -t tmpfs run /run
modprobe 9pnet_virtio && modprobe 9p
mkdir -p /work /tests
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 work /work
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,ro tests /tests
"$@" > /work/guest.log 2>&1 &
wait $!
echo $? > /work/status
sync
echo o > /proc/sysrq-trigger
sleep 60
"""
# The initramfs needs only the root disk's driver and file system: a small one boots faster
# under emulation than Debian's "most".
INITRAMFS_MODULES = "virtio_pci\nvirtio_blk\next4\n"


def skip(reason):
    print(f"SKIP: {reason}", flush=True)
    sys.exit(SKIP)


def tessarind():
    return os.path.join(BUILD_DIR, "tessarind")


def require():
    """Skips unless the tier can run here."""
    if os.geteuid() != 0:
        skip("needs root to make the machine's image (mmdebstrap) and to share folders with it")
    for tool, package in ((QEMU, "qemu-system-x86"), ("mmdebstrap", "mmdebstrap"), ("mkfs.ext4", "e2fsprogs")):
        if shutil.which(tool) is None:
            skip(f"{tool} is missing (scripts/install-deps installs {package})")
    accelerators = subprocess.run([QEMU, "-accel", "help"], capture_output=True, text=True)
    if "tcg" not in accelerators.stdout.split():
        skip(f"{QEMU} has no software emulation (tcg): {accelerators.stdout.strip()} {accelerators.stderr.strip()}")
    if not os.access(tessarind(), os.X_OK):
        skip(f"no built tessarind in {BUILD_DIR}")


def owning_package(path):
    """The Debian package that holds a library, under either of its names on a merged /usr."""
    real = os.path.realpath(path)
    names = {path, real}
    for name in list(names):
        names.add(name[len("/usr"):] if name.startswith("/usr/") else "/usr" + name)
    for name in sorted(names):
        found = subprocess.run(["dpkg-query", "-S", name], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split(":")[0].split(",")[0].strip()
    raise AssertionError(f"no Debian package holds {path}, which tessarind links to")


def declared_dependencies():
    """The packages debian/control names for tessarind beside its linked libraries (those it
    loads when it needs them: no tool finds them)."""
    control = os.path.join(TESTS_DIR, "..", "debian", "control")
    with open(control) as f:
        stanzas = f.read().split("\n\n")
    stanza = next(s for s in stanzas if re.search(r"^Package: tessarind$", s, re.M))
    depends = re.search(r"^Depends:(.*(?:\n[ \t].*)*)", stanza, re.M).group(1)
    names = []
    for item in depends.replace("\n", " ").split(","):
        name = item.split("|")[0].split("(")[0].strip()
        if name and not name.startswith("${"):
            names.append(name)
    return names


def packages():
    """What the image holds besides minbase: the fixed set and what the built tessarind needs,
    as this machine (Debian 12 too) says."""
    linked = subprocess.run(["ldd", tessarind()], capture_output=True, text=True, check=True).stdout
    libraries = re.findall(r"=> (/\S+)", linked)
    needed = set(BASE_PACKAGES) | set(declared_dependencies()) | {owning_package(p) for p in libraries}
    return sorted(needed)


class Image:
    """The cached kernel, initramfs and root disk image."""

    def __init__(self, folder):
        self.kernel = os.path.join(folder, "vmlinuz")
        self.initrd = os.path.join(folder, "initrd.img")
        self.disk = os.path.join(folder, "root.img")


def recipe(wanted, tree):
    """mmdebstrap's command line for the image's tree."""
    # The initramfs settings are in place before the kernel comes, so its one initramfs is
    # the small one; the init once everything is in.
    settings = [
        "mkdir -p \"$1/etc/initramfs-tools/conf.d\" \"$1/usr/share/initramfs-tools/modules.d\"",
        "echo MODULES=list > \"$1/etc/initramfs-tools/conf.d/tessarin\"",
        "cat > \"$1/usr/share/initramfs-tools/modules.d/tessarin\" <<'TESSARIN_MODULES'\n"
        f"{INITRAMFS_MODULES}TESSARIN_MODULES",
    ]
    init = (f"cat > \"$1/sbin/tessarin-vm-init\" <<'TESSARIN_INIT'\n{INIT}TESSARIN_INIT\n"
            "chmod 755 \"$1/sbin/tessarin-vm-init\"")
    argv = ["mmdebstrap", "--variant=minbase", "--include=" + ",".join(wanted),
            # Documentation and translations are of no use to the machine.
            "--dpkgopt=path-exclude=/usr/share/doc/*", "--dpkgopt=path-exclude=/usr/share/man/*",
            "--dpkgopt=path-exclude=/usr/share/locale/*", "--dpkgopt=path-exclude=/usr/share/info/*"]
    argv += ["--essential-hook=" + hook for hook in settings] + ["--customize-hook=" + init]
    return argv + ["bookworm", tree]


@contextlib.contextmanager
def cached_image():
    """The cached image, made first where it is missing or was made by another recipe (other
    packages, another init). Runs share it; a remaking waits until none uses it."""
    tree = os.path.join(CACHE, "tree")
    argv = recipe(packages(), tree)
    key = hashlib.sha256("\0".join(argv).encode()).hexdigest() + "\n"
    key_file = os.path.join(CACHE, "key")
    os.makedirs(os.path.dirname(CACHE), exist_ok=True)

    def current():
        return os.path.exists(key_file) and open(key_file).read() == key

    with open(CACHE + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_SH)
        if not current():
            # Alone to make it (flock lets go of the shared lock first: look again).
            fcntl.flock(lock, fcntl.LOCK_EX)
            if not current():
                shutil.rmtree(CACHE, ignore_errors=True)
                os.makedirs(CACHE)
                make_image(argv, tree, Image(CACHE))
                with open(key_file, "w") as f:
                    f.write(key)  # last: a key says the image is whole
            fcntl.flock(lock, fcntl.LOCK_SH)
        yield Image(CACHE)


def make_image(argv, tree, made):
    started = time.monotonic()
    done = subprocess.run(argv, capture_output=True, text=True)
    if done.returncode != 0:
        shutil.rmtree(tree, ignore_errors=True)
        if any(text in done.stderr for text in UNREACHABLE):
            skip("no Debian registry reachable to make the machine's image")
        raise AssertionError(f"mmdebstrap failed: {done.stderr[-3000:]}")
    kernels = glob.glob(os.path.join(tree, "boot", "vmlinuz-*"))
    if len(kernels) != 1:
        raise AssertionError(f"one kernel in the tree, not {kernels}")
    version = os.path.basename(kernels[0])[len("vmlinuz-"):]
    shutil.copyfile(kernels[0], made.kernel)
    shutil.copyfile(os.path.join(tree, "boot", "initrd.img-" + version), made.initrd)
    # Room beside the tree for what a run writes (into its overlay).
    used = int(subprocess.run(["du", "-sm", tree], capture_output=True, text=True, check=True).stdout.split()[0])
    subprocess.run(["mkfs.ext4", "-q", "-F", "-L", "tessarin", "-d", tree, made.disk + ".new", f"{used + used // 3 + 256}M"],
                   check=True, capture_output=True)
    os.rename(made.disk + ".new", made.disk)
    shutil.rmtree(tree)
    print(f"made the machine's image in {time.monotonic() - started:.0f} s", flush=True)


class Machine:
    """One boot of the image, running `argv` inside with the work folder shared as /work and
    the repository's tests/ as /tests (read-only). The guest's output is in guest.log of the
    work folder, the kernel's console in console.log beside it."""

    def __init__(self, made, work, memory=1024, cpus=2):
        self.made = made
        self.work = work
        self.memory = memory
        self.cpus = cpus
        self.qemu = None
        self.console = os.path.join(work, "console.log")
        self.guest_log = os.path.join(work, "guest.log")

    def run(self, argv, timeout):
        """Boots, runs argv inside and answers its exit status once the machine is off."""
        command = " ".join(argv)
        if re.search(r"[\s\"']", "".join(argv)):
            raise ValueError(f"the kernel's command line splits at blanks: {command}")
        qemu_log = open(os.path.join(self.work, "qemu.log"), "wb")
        # No network device (-nodefaults drops the default NIC): the machine reaches nothing.
        # Software emulation also where /dev/kvm exists: a guest kernel was seen to hang under
        # KVM on these machines.
        self.qemu = subprocess.Popen(
            [QEMU, "-nodefaults", "-accel", "tcg,thread=multi", "-smp", str(self.cpus), "-m", str(self.memory),
             "-display", "none", "-no-reboot", "-serial", "file:" + self.console,
             "-drive", f"file={self.made.disk},format=raw,if=virtio,snapshot=on",
             "-virtfs", f"local,path={self.work},mount_tag=work,security_model=none",
             "-virtfs", f"local,path={TESTS_DIR},mount_tag=tests,security_model=none,readonly=on",
             "-kernel", self.made.kernel, "-initrd", self.made.initrd,
             "-append", f"root=/dev/vda rw console=ttyS0 quiet panic=-1 init=/sbin/tessarin-vm-init -- {command}"],
            stdin=subprocess.DEVNULL, stdout=qemu_log, stderr=subprocess.STDOUT)
        try:
            self.qemu.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the machine still ran after {timeout} s:\n{self.tail()}") from None
        finally:
            qemu_log.close()
        status = os.path.join(self.work, "status")
        if not os.path.exists(status):
            with open(qemu_log.name) as f:
                raise AssertionError(f"the machine stopped (qemu {self.qemu.returncode}) before its command "
                                     f"ended: {f.read()[-2000:]}\n{self.tail()}")
        with open(status) as f:
            return int(f.read())

    def console_tail(self):
        """The end of what the kernel said on its console."""
        if not os.path.exists(self.console):
            return "(no console output)"
        with open(self.console, errors="replace") as f:
            return "--- the machine's console:\n" + f.read()[-3000:]

    def tail(self):
        """The ends of the console and of the guest's output, for a failure's message."""
        guest = ""
        if os.path.exists(self.guest_log):
            with open(self.guest_log, errors="replace") as f:
                guest = "\n--- the command's output:\n" + f.read()[-4000:]
        return self.console_tail() + guest

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.qemu is not None and self.qemu.poll() is None:
            self.qemu.kill()
            self.qemu.wait()


@contextlib.contextmanager
def work_folder():
    """The folder shared with the machine, with the built tessarind in it."""
    folder = tempfile.mkdtemp(prefix="tessarin-ppp-")
    try:
        os.makedirs(os.path.join(folder, "build"))
        shutil.copy2(tessarind(), os.path.join(folder, "build", "tessarind"))
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)
