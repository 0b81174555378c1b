"""An installed copy: `cmake --install` puts the programs, the .desktop file, the icon and the
systemd unit in the usual places, and a copy whose folder it cannot write keeps its
configuration file in the user's settings folder."""
import os
import shutil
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
        expect("Exec=tessarin\n" in entry and "Icon=tessarin\n" in entry, entry)
        expect(os.path.exists(os.path.join(prefix, "share", "icons", "hicolor", "scalable", "apps",
                                           "tessarin.svg")), "the icon")
        program = os.path.join(prefix, "bin", "tessarin")
        expect(os.access(program, os.X_OK), "the program")

        config_home = os.path.join(folder, "config")
        runtime = os.path.join(folder, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": folder,
               "XDG_CONFIG_HOME": config_home, "XDG_RUNTIME_DIR": runtime,
               "QT_QPA_PLATFORM": "offscreen"}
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
               "XDG_RUNTIME_DIR": runtime}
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


if __name__ == "__main__":
    harness.main({"installed_copy": installed_copy, "installed_headless": installed_headless})
