"""An installed copy: `cmake --install` puts the program, its .desktop file and its icon in
the usual places, and a copy whose folder it cannot write keeps its configuration file in the
user's settings folder."""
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


if __name__ == "__main__":
    harness.main({"installed_copy": installed_copy})
