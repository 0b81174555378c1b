"""The `wine` tier: one cross-built test program (the unit tier on the sim, or the Win32
layer's tests) run under Wine, on a display and in a prefix of its own, in a network
namespace of its own when root (its sockets stay on loopback either way).

  run_under_wine.py PROGRAM [--dpi N] [TEST ARGUMENTS...]

--dpi sets the prefix's screen resolution (HKCU\Control Panel\Desktop LogPixels, which Wine
reads when a program starts) before the program runs."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_harness as wh  # noqa: E402

wh.require_wine()
exe = wh.windows_binary(sys.argv[1])
arguments = sys.argv[2:]
dpi = None
if arguments[:1] == ["--dpi"]:
    dpi, arguments = arguments[1], arguments[2:]


def run(prefix):
    if dpi is not None:
        done = prefix.wine("reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                           "/d", dpi, "/f")
        if done.returncode != 0:
            raise AssertionError(f"the prefix's LogPixels could not be set: {done.stderr[-300:]!r}")
    return subprocess.run(prefix.argv([wh.WINE, exe, "--gtest_brief=1"] + arguments), env=prefix.env,
                          cwd=folder, stdin=subprocess.DEVNULL, timeout=600)


with wh.scratch() as folder, wh.Display() as display:
    if os.geteuid() == 0:
        with wh.harness.Namespace() as namespace, wh.Prefix(folder, display, namespace.name) as prefix:
            done = run(prefix)
    else:
        with wh.Prefix(folder, display) as prefix:
            done = run(prefix)
sys.exit(done.returncode)
