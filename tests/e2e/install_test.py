"""An installed copy: `cmake --install` puts the programs, the .desktop file, the icon and the
systemd unit in the usual places, and a copy whose folder it cannot write keeps its
configuration file in the user's settings folder; started as its menu entry and its autostart
entry say, it writes its report there too. `make install` installs a stripped release build,
`make install-debug` its debug symbols as well."""
import os
import shutil
import zlib
import signal
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def installed_copy():
    harness.require_root()
    folder = tempfile.mkdtemp(prefix="tessarin-install-")
    try:
        prefix = os.path.join(folder, "prefix")
        source_build = os.path.abspath(harness.BUILD_DIR)
        harness.run("cmake", "--install", source_build, "--prefix", prefix)
        desktop_file = os.path.join(prefix, "share", "applications", "tessarin.desktop")
        with open(desktop_file) as f:
            entry = f.read()
        expect("Exec=tessarin --start-in-settings-folder\n" in entry and "Icon=tessarin\n" in entry, entry)
        expect(os.path.exists(os.path.join(prefix, "share", "icons", "hicolor", "scalable", "apps",
                                           "tessarin.svg")), "the icon")
        program = os.path.join(prefix, "bin", "tessarin")
        expect(os.access(program, os.X_OK), "the program")

        config_home = os.path.join(folder, "config")
        runtime = os.path.join(folder, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": folder,
               "XDG_CONFIG_HOME": config_home, "XDG_RUNTIME_DIR": runtime,
               "QT_QPA_PLATFORM": "offscreen", **harness.MARK}
        bin_folder = os.path.dirname(program)
        with harness.Namespace() as namespace:
            # The program's folder read-only, as a system folder is to a user; root could
            # write anywhere else.
            process = subprocess.Popen(
                ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                 f"{harness.private_run_user(folder)} && "
                 f"mount --bind '{bin_folder}' '{bin_folder}' && mount -o remount,bind,ro '{bin_folder}' && "
                 'exec "$@"', "sh", "ip", "netns", "exec", namespace.name, program],
                env=env, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            config = os.path.join(config_home, "tessarin", "VarnConfig.cfg")
            harness.wait_for("the file in the settings folder", lambda: os.path.exists(config))
            process.send_signal(signal.SIGTERM)
            expect(process.wait(timeout=15) == 0, "exit code 0")
        expect(not os.path.exists(os.path.join(bin_folder, "VarnConfig.cfg")), "nothing next to the program")
        expect(stat.S_IMODE(os.stat(config).st_mode) == 0o600, "the file is for its owner only")
        expect(stat.S_IMODE(os.stat(os.path.dirname(config)).st_mode) == 0o700, "so is its folder")
        with open(config, "rb") as f:
            expect(f.read().startswith(b"#Salvanderis "), "the defaults were written")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def read_only_folder_run(folder, argv, env):
    """argv with its executable's folder read-only, as a system folder is to a user, and a
    /run/user and /run/tessarin of the test's own for the instance lock."""
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
            f"{harness.private_run_user(os.path.dirname(folder))} && "
            f"mount --bind '{folder}' '{folder}' && mount -o remount,bind,ro '{folder}' && "
            'exec "$@"', "sh"] + argv


def installed_headless():
    """tessarind and its unit: no GUI or X library linked, the unit valid for systemd and
    naming the installed program, the file in the settings folder when the program's folder is
    read-only, and at the path --config names."""
    if os.geteuid() != 0:
        print("SKIP: needs root for its network namespace", flush=True)
        sys.exit(harness.SKIP)
    folder = tempfile.mkdtemp(prefix="tessarind-install-")
    try:
        prefix = os.path.join(folder, "prefix")
        harness.run("cmake", "--install", os.path.abspath(harness.BUILD_DIR), "--prefix", prefix)
        program = os.path.join(prefix, "bin", "tessarind")
        expect(os.access(program, os.X_OK), "the program")
        linked = harness.run("ldd", program).stdout
        for library in ("libQt6Gui", "libQt6Widgets", "libQt6Core", "libxcb", "libX11"):
            expect(library not in linked, f"{library} is not linked: {linked}")

        for page in ("man1/tessarin.1", "man8/tessarind.8"):
            expect(os.path.exists(os.path.join(prefix, "share", "man", page)), f"the manual page {page}")
        for command in ("tessarin", "tessarind"):
            expect(os.path.exists(os.path.join(prefix, "share", "bash-completion", "completions", command)),
                   f"the completion of {command}")
        unit = os.path.join(prefix, "lib", "systemd", "system", "tessarind.service")
        with open(unit) as f:
            text = f.read()
        expect(f"ExecStart={program} --config %S/tessarin/VarnConfig.cfg\n" in text, text)
        for setting in ("Type=notify", "NotifyAccess=main", "Restart=on-failure", "StateDirectory=tessarin",
                        "RuntimeDirectory=tessarin", "RuntimeDirectoryMode=0700", "RuntimeDirectoryPreserve=yes",
                        "Documentation=man:tessarind(8) man:tessarin(1)",
                        "CapabilityBoundingSet=CAP_NET_RAW CAP_NET_ADMIN"):
            expect(setting + "\n" in text, f"{setting} in the unit")
        if shutil.which("systemd-analyze") is None:
            print("SKIP: systemd-analyze is missing (scripts/install-deps installs it)", flush=True)
            sys.exit(harness.SKIP)
        # It looks up the unit's Documentation= pages with man: those installed with it.
        verified = harness.run("systemd-analyze", "verify", unit, check=False,
                               env=dict(os.environ, MANPATH=os.path.join(prefix, "share", "man")))
        expect(verified.returncode == 0 and not verified.stderr.strip(),
               f"systemd-analyze verify: {verified.returncode} {verified.stderr}")

        config_home = os.path.join(folder, "config")
        runtime = os.path.join(folder, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": folder, "XDG_CONFIG_HOME": config_home,
               "XDG_RUNTIME_DIR": runtime, **harness.MARK}
        bin_folder = os.path.dirname(program)
        state = os.path.join(folder, "state")
        os.makedirs(state, mode=0o700)
        named = os.path.join(state, "VarnConfig.cfg")
        with harness.Namespace() as namespace:
            for argv, config in (([program], os.path.join(config_home, "tessarin", "VarnConfig.cfg")),
                                 ([program, "--config", named], named)):
                process = subprocess.Popen(
                    read_only_folder_run(bin_folder, ["ip", "netns", "exec", namespace.name] + argv, env),
                    env=env, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                harness.wait_for(f"the file at {config}", lambda: os.path.exists(config))
                process.send_signal(signal.SIGTERM)
                expect(process.wait(timeout=15) == 0, "exit code 0")
                expect(stat.S_IMODE(os.stat(config).st_mode) == 0o600, "the file is for its owner only")
        expect(not os.path.exists(os.path.join(bin_folder, "VarnConfig.cfg")), "nothing next to the program")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def exec_argv(entry):
    """The Exec line of a desktop entry read as the desktop-entry format reads it: the
    string's escapes first, then the arguments, quoted ones with their backslash escapes, and
    '%%' as '%'."""
    value = next(line[5:] for line in entry.splitlines() if line.startswith("Exec="))
    unescaped, i = "", 0
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value):
            unescaped += {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(value[i + 1], value[i + 1])
            i += 2
        else:
            unescaped += value[i]
            i += 1
    argv, current, quoted, started, i = [], "", False, False, 0
    while i < len(unescaped):
        c = unescaped[i]
        if quoted and c == "\\":
            current, i = current + unescaped[i + 1], i + 2
            continue
        if c == '"':
            quoted, started = not quoted, True
        elif c == " " and not quoted:
            if started:
                argv.append(current)
            current, started = "", False
        elif c == "%":
            expect(unescaped[i + 1] == "%", f"no field code in the entry: {value}")
            current, started, i = current + "%", True, i + 1
        else:
            current, started = current + c, True
        i += 1
    if started:
        argv.append(current)
    return argv


def started_from_the_menu_and_at_login():
    """The installed copy (in a folder whose name needs quoting in an entry) started as its
    .desktop file says, from another folder: the report lands in the settings folder, next to
    the configuration file. `--autostart on` writes the login entry with the program's absolute
    path and nothing else; started as that entry says, the report lands there again; `off`
    removes it, and says so when there is none."""
    harness.require_root()
    folder = tempfile.mkdtemp(prefix="tessarin-entries-")
    try:
        prefix = os.path.join(folder, "my apps", "prefix")
        harness.run("cmake", "--install", os.path.abspath(harness.BUILD_DIR), "--prefix", prefix)
        bin_folder = os.path.join(prefix, "bin")
        with open(os.path.join(prefix, "share", "applications", "tessarin.desktop")) as f:
            installed_entry = f.read()
        config_home = os.path.join(folder, "config")
        settings = os.path.join(config_home, "tessarin")
        report = os.path.join(settings, "SERVER.TXT")
        launcher = os.path.join(folder, "launcher")  # where the desktop happens to be
        os.makedirs(launcher)
        env = {"PATH": bin_folder + ":/usr/sbin:/usr/bin:/sbin:/bin", "HOME": folder,
               "XDG_CONFIG_HOME": config_home, "QT_QPA_PLATFORM": "offscreen", **harness.MARK}

        def start_as(argv, namespace):
            process = subprocess.Popen(read_only_folder_run(bin_folder, ["ip", "netns", "exec", namespace.name] + argv,
                                                            env),
                                       env=env, cwd=launcher, stdout=subprocess.DEVNULL,
                                       stderr=open(os.path.join(folder, "stderr.log"), "ab"))
            harness.wait_for("the report in the settings folder", lambda: os.path.exists(report), timeout=30)
            process.send_signal(signal.SIGTERM)
            expect(process.wait(timeout=15) == 0, "exit code 0")
            expect(os.path.exists(os.path.join(settings, "VarnConfig.cfg")), "beside the configuration file")
            expect(not os.listdir(launcher) and not os.path.exists(os.path.join(bin_folder, "SERVER.TXT")),
                   f"nothing in the launcher's folder: {os.listdir(launcher)}")
            os.remove(report)

        with harness.Namespace() as namespace, harness.Line(namespace) as line:
            # Connected from the start: the first check writes the report.
            line.machine_ip("route", "add", "default", "via", harness.Line.ISP)
            menu = exec_argv(installed_entry)
            expect(menu == ["tessarin", "--start-in-settings-folder"], f"the menu entry: {menu}")
            start_as(menu, namespace)

            def command(*arguments):
                # The runtime folders read_only_folder_run gives it, emptied of the window's lock.
                runtime = [os.path.join(prefix, "run-user"), os.path.join(prefix, "run-tessarin")]
                for place in runtime:
                    for top, _, files in os.walk(place):
                        for name in files:
                            os.remove(os.path.join(top, name))
                done = subprocess.run(read_only_folder_run(
                    bin_folder, ["ip", "netns", "exec", namespace.name, os.path.join(bin_folder, "tessarin"),
                                 *arguments], env),
                    env=env, cwd=launcher, capture_output=True, text=True, timeout=20)
                # No window, no lock: nothing in the runtime folders it was given.
                left = [f for place in runtime for _, _, files in os.walk(place) for f in files]
                expect(not left, f"{arguments} left {left}")
                return done

            autostart = os.path.join(config_home, "autostart", "tessarin.desktop")
            done = command("--autostart", "on")
            expect(done.returncode == 0 and done.stdout == f"Tessarin will start at login: wrote '{autostart}'\n",
                   f"on: {done.returncode} {done.stdout!r} {done.stderr!r}")
            with open(autostart) as f:
                entry = f.read()
            program = os.path.join(bin_folder, "tessarin")
            expect(exec_argv(entry) == [program, "--start-in-settings-folder"], f"the login entry's Exec: {entry}")
            expected = [l for l in installed_entry.splitlines() if not l.startswith("Exec=")]
            expect([l for l in entry.splitlines() if not l.startswith("Exec=")] ==
                   expected + ["X-GNOME-Autostart-enabled=true"], f"the installed entry otherwise: {entry}")
            # Started as the desktop starts it at login: by that path, without the prefix on PATH.
            env["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin"
            start_as(exec_argv(entry), namespace)

            done = command("--autostart", "off")
            expect(done.returncode == 0 and done.stdout ==
                   f"Tessarin will no longer start at login: removed '{autostart}'\n" and not os.path.exists(autostart),
                   f"off: {done.returncode} {done.stdout!r} {done.stderr!r}")
            done = command("--autostart", "off")
            expect(done.returncode == 0 and done.stdout == f"Tessarin does not start at login: there is no '{autostart}'\n",
                   f"off again: {done.returncode} {done.stdout!r} {done.stderr!r}")
            done = command("--autostart", "sometimes")
            expect(done.returncode == 2 and "Usage: tessarin --autostart on|off\n" in done.stderr and not done.stdout,
                   f"a wrong value: {done.returncode} {done.stdout!r} {done.stderr!r}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def debuglink(binary, folder):
    """The file name and checksum a stripped program names for its debug symbols."""
    section = os.path.join(folder, os.path.basename(binary) + ".debuglink")
    harness.run("objcopy", "--dump-section", f".gnu_debuglink={section}", binary, os.path.join(folder, "scratch"))
    with open(section, "rb") as f:
        data = f.read()
    name = data[:data.index(b"\0")].decode()
    return name, int.from_bytes(data[-4:], "little")


def sections(binary):
    listing = harness.run("readelf", "-S", "-W", binary).stdout
    return {word for line in listing.splitlines() for word in line.replace("[", " [ ").split() if word.startswith(".")}


def release_stripped():
    """make install: a release build of its own, its programs stripped (no symbol table, no
    debug sections) and each naming its debug file; make install-debug: those files under
    lib/debug/ where gdb looks, each the one its program names, checksum and all."""
    harness.require_root()
    folder = tempfile.mkdtemp(prefix="tessarin-release-")
    try:
        prefix = os.path.join(folder, "prefix")
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
        # Not the make that may run this test: its job server is not ours.
        env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
        build = ["make", "--no-print-directory", "-C", source, f"BUILD={os.path.abspath(harness.BUILD_DIR)}",
                 f"PREFIX={prefix}"]
        done = subprocess.run(build + ["install"], env=env, capture_output=True, text=True, timeout=900)
        expect(done.returncode == 0, f"make install: {done.stdout[-2000:]} {done.stderr[-2000:]}")
        programs = [os.path.join(prefix, "bin", p) for p in ("tessarin", "tessarind")]
        for program in programs:
            found = sections(program)
            expect(".symtab" not in found and not any(s.startswith(".debug_") for s in found),
                   f"{program} is stripped: {sorted(found)}")
            expect(os.path.getsize(program) < 4 * 1024 * 1024, f"{program}: {os.path.getsize(program)} bytes")
            if shutil.which("file"):
                described = harness.run("file", program).stdout
                expect(", stripped" in described, described)
            expect(debuglink(program, folder)[0] == os.path.basename(program) + ".debug", f"{program} names its file")
        expect(not os.path.exists(os.path.join(prefix, "lib", "debug")), "no debug files unless asked")

        done = subprocess.run(build + ["install-debug"], env=env, capture_output=True, text=True, timeout=900)
        expect(done.returncode == 0, f"make install-debug: {done.stdout[-2000:]} {done.stderr[-2000:]}")
        for program in programs:
            name, checksum = debuglink(program, folder)
            debug_file = os.path.join(prefix, "lib", "debug") + os.path.dirname(program) + "/" + name
            expect(os.path.exists(debug_file), f"{debug_file}: {done.stdout[-1000:]}")
            with open(debug_file, "rb") as f:
                expect(zlib.crc32(f.read()) == checksum, f"{debug_file} is the file {program} names")
            found = sections(debug_file)
            expect(".symtab" in found and ".debug_info" in found, f"{debug_file} holds the symbols: {sorted(found)}")
            ids = [harness.run("readelf", "-n", f).stdout.split("Build ID:")[1].split()[0] for f in (program, debug_file)]
            expect(ids[0] == ids[1], f"the same build: {ids}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    harness.main({"installed_copy": installed_copy, "installed_headless": installed_headless,
                  "started_from_the_menu_and_at_login": started_from_the_menu_and_at_login,
                  "release_stripped": release_stripped})
